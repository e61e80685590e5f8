#pragma once

#include "picture.h"

#include <QWidget>

#include <cstdint>
#include <functional>

namespace forms {

// The picture area: shows one picture unscaled from its top left corner and
// turns keys and the pointer into the program's events.
class PictureBox : public QWidget {
public:
    struct Scale {
        float left, top, width, height;
    };

    // Handlers take their arguments by reference, as the program expects.
    std::function<void()> onClick;
    std::function<void()> onDblClick;
    std::function<void(std::int16_t& keyAscii)> onKeyPress;
    std::function<void(std::int16_t& button, std::int16_t& shift, float& x, float& y)> onMouseMove;

    PictureBox(QWidget* parent, Scale scale);

    // Holds its own reference to `picture`; assigning the one already shown
    // repaints nothing.
    void setPicture(PictureRef picture);
    const PictureRef& picture() const { return picture_; }

    // A position in pixels over the area, in its user scale.
    float userX(double pixelX) const;
    float userY(double pixelY) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    bool overVisibleArea(QPointF position) const;

    Scale scale_;
    PictureRef picture_;
    bool pressed_ = false;
    bool releaseEndsDoubleClick_ = false;
};

} // namespace forms
