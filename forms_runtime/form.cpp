#include "form.h"

#include "runtime.h"
#include "window_manager_hints.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <thread>

namespace forms {

namespace {

// Decodes every holder's stored picture over all cores; a picture whose
// framing is wrong or that does not decode stops the start with an error
// naming its holder.
std::vector<PictureRef> decodeAll(std::span<const ImageDescription> images)
{
    const std::size_t count = images.size();
    std::vector<PictureRef> pictures(count);
    std::vector<std::string> faults(count);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            std::string fault;
            const auto jpeg = jpegOfStoredPicture(images[i].storedPicture, fault);
            if (jpeg.empty()) {
                faults[i] = fault;
                continue;
            }
            pictures[i] = decodeJpeg(jpeg, fault);
            if (!pictures[i])
                faults[i] = "JPEG stream does not decode: " + fault;
        }
    };
    {
        const std::size_t helpers = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), count);
        std::vector<std::jthread> threads;
        for (std::size_t t = 1; t < helpers; ++t)
            threads.emplace_back(work);
        work();
    } // every decoding thread is joined here
    for (std::size_t i = 0; i < count; ++i) {
        if (!faults[i].empty())
            raiseError(errors::invalidPicture, std::string(images[i].name) + ": " + faults[i]);
    }
    return pictures;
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

    std::vector<PictureRef> pictures = decodeAll(description.images);
    images_.reserve(description.images.size());
    for (std::size_t i = 0; i < description.images.size(); ++i)
        images_.emplace_back(std::string(description.images[i].name), std::move(pictures[i]));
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
