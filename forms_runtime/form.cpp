#include "form.h"

#include "picture_memory.h"
#include "runtime.h"
#include "window_manager_hints.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <sched.h>

#include <algorithm>

namespace forms {

namespace {

// Frames and sizes every holder's stored picture and makes room for all of
// them in one block, each picture to be decoded later into its share. A
// picture that cannot even be sized stops the start here, before the window
// shows, with an error naming its holder.
std::vector<std::shared_ptr<PendingPicture>> pendingPictures(std::span<const ImageDescription> images)
{
    // Each share starts on a cache line.
    auto shareOf = [](QSize size) {
        return (std::size_t(size.width()) * 4 * std::size_t(size.height()) + 63) / 64 * 64;
    };
    std::vector<std::span<const unsigned char>> jpegs;
    std::vector<QSize> sizes;
    std::size_t bytes = 0;
    for (const ImageDescription& image : images) {
        std::string fault;
        const auto jpeg = jpegOfStoredPicture(image.storedPicture, fault);
        if (jpeg.empty())
            raiseError(errors::invalidPicture, std::string(image.name) + ": " + fault);
        const QSize size = jpegSize(jpeg, fault);
        if (size.isEmpty())
            raiseError(errors::invalidPicture, std::string(image.name) + ": JPEG stream does not decode: " + fault);
        jpegs.push_back(jpeg);
        sizes.push_back(size);
        bytes += shareOf(size);
    }
    const auto memory = std::make_shared<const PictureMemory>(bytes);
    std::vector<std::shared_ptr<PendingPicture>> pending;
    unsigned char* share = memory->data();
    for (std::size_t i = 0; i < jpegs.size(); ++i) {
        QImage image(share, sizes[i].width(), sizes[i].height(), qsizetype{sizes[i].width()} * 4, QImage::Format_RGB32);
        pending.push_back(std::make_shared<PendingPicture>(jpegs[i], std::move(image), memory));
        share += shareOf(sizes[i]);
    }
    return pending;
}

// The cores that this process may run on, which a pinned run has fewer of
// than the machine.
unsigned usableCores()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        return static_cast<unsigned>(CPU_COUNT(&cores));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

int Form::pixelsFromTwips(int twips)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    return qRound(twips * dpi / 1440.0);
}

Form::Form(const FormDescription& description)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QString::fromLatin1(description.name.data(), static_cast<qsizetype>(description.name.size())));
    setWindowTitle(
        QString::fromLatin1(description.caption.data(), static_cast<qsizetype>(description.caption.size())));
    setFixedSize(pixelsFromTwips(description.clientWidthTwips), pixelsFromTwips(description.clientHeightTwips));

    const PictureBoxDescription& area = description.picture;
    picture_ = new PictureBox(this, {area.scaleLeft, area.scaleTop, area.scaleWidth, area.scaleHeight});
    pictureName_ = area.name;
    picture_->setObjectName(QString::fromLatin1(area.name.data(), static_cast<qsizetype>(area.name.size())));
    // Docked at the top: full client width, its own height, which runs on
    // below the window.
    picture_->setGeometry(0, 0, width(), pixelsFromTwips(area.heightTwips));
    // Below the area, where a manager's resize may uncover the window, black
    // as the area's own empty parts.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    picture_->setFocus();

    pending_ = pendingPictures(description.images);
    images_.reserve(pending_.size());
    for (std::size_t i = 0; i < pending_.size(); ++i)
        images_.emplace_back(std::string(description.images[i].name), pending_[i]);
}

void Form::startDecoding()
{
    if (!decoders_.empty())
        return;
    // The window's own thread decodes whatever it asks for before the helpers
    // come to it; they take the rest in turn.
    const std::size_t helpers = std::min<std::size_t>(std::max(usableCores(), 2u) - 1, pending_.size());
    for (std::size_t t = 0; t < helpers; ++t) {
        decoders_.emplace_back([pending = pending_](std::stop_token stop) {
            for (const auto& picture : pending) {
                if (stop.stop_requested())
                    return;
                picture->decodeUnlessBegun();
            }
        });
    }
}

PictureBox& Form::pictureBox(std::string_view name)
{
    if (name != pictureName_)
        raiseError(errors::objectRequired, "no picture area named " + std::string(name));
    return *picture_;
}

const ImageHolder& Form::image(std::string_view name) const
{
    const auto found = std::find_if(images_.begin(), images_.end(),
                                    [name](const ImageHolder& holder) { return holder.name() == name; });
    if (found == images_.end())
        raiseError(errors::objectRequired, "no image holder named " + std::string(name));
    return *found;
}

void Form::showCentred()
{
    winId(); // the native window must exist before its hints are written
    applyFixedWindowHints(*this);
    placement_ = std::make_unique<WindowPlacement>(*this);
    placement_->placeBeforeMapping();
    show();
    activateWindow();
}

void Form::resizeEvent(QResizeEvent* event)
{
    // Some window managers resize even a fixed-size window; the docked area
    // keeps spanning it.
    picture_->resize(width(), picture_->height());
    QWidget::resizeEvent(event);
}

void Form::closeEvent(QCloseEvent* event)
{
    // A close that the window system still sends ends the program like its own end.
    event->accept();
    endProgram();
}

} // namespace forms
