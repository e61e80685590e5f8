#include "picture_box.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace forms {

PictureBox::PictureBox(QWidget* parent, Scale scale) : QWidget(parent), scale_(scale)
{
    // Every pixel is painted from the shown picture or black, so Qt need not
    // clear the area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void PictureBox::setPicture(PictureRef picture)
{
    if (picture == picture_)
        return;
    picture_ = std::move(picture);
    update();
}

float PictureBox::userX(double pixelX) const
{
    return static_cast<float>(scale_.left + pixelX * scale_.width / width());
}

float PictureBox::userY(double pixelY) const
{
    return static_cast<float>(scale_.top + pixelY * scale_.height / height());
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    QRegion background = event->region();
    if (picture_) {
        painter.drawImage(QPoint(0, 0), picture_->image());
        background -= QRect(QPoint(0, 0), picture_->image().size());
    }
    for (const QRect& rect : background)
        painter.fillRect(rect, Qt::black);
}

void PictureBox::keyPressEvent(QKeyEvent* event)
{
    // One event per typed character, by its code; keys that type nothing
    // (Shift alone, arrows) raise none.
    const QString text = event->text();
    for (QChar character : text) {
        std::int16_t code = static_cast<std::int16_t>(character.unicode());
        if (onKeyPress)
            onKeyPress(code);
    }
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (releaseEndsDoubleClick_) {
        releaseEndsDoubleClick_ = false;
        return;
    }
    if (wasPressed && overVisibleArea(event->position()) && onClick)
        onClick();
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers this in place of the second press; its default would treat
    // it as a press.
    if (event->button() != Qt::LeftButton)
        return;
    releaseEndsDoubleClick_ = true;
    if (onDblClick)
        onDblClick();
}

void PictureBox::mouseMoveEvent(QMouseEvent* event)
{
    const Qt::MouseButtons buttons = event->buttons();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    std::int16_t button = static_cast<std::int16_t>((buttons & Qt::LeftButton ? 1 : 0) |
                                                    (buttons & Qt::RightButton ? 2 : 0) |
                                                    (buttons & Qt::MiddleButton ? 4 : 0));
    std::int16_t shift = static_cast<std::int16_t>((modifiers & Qt::ShiftModifier ? 1 : 0) |
                                                   (modifiers & Qt::ControlModifier ? 2 : 0) |
                                                   (modifiers & Qt::AltModifier ? 4 : 0));
    float x = userX(event->position().x());
    float y = userY(event->position().y());
    if (onMouseMove)
        onMouseMove(button, shift, x, y);
}

bool PictureBox::focusNextPrevChild(bool)
{
    // Tab is a key like any other here: the area is the only control.
    return false;
}

bool PictureBox::overVisibleArea(QPointF position) const
{
    const QPoint inWindow = mapTo(window(), position.toPoint());
    return rect().contains(position.toPoint()) && window()->rect().contains(inWindow);
}

} // namespace forms
