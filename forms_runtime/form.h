#pragma once

#include "form_description.h"
#include "image_holder.h"
#include "picture_box.h"
#include "window_placement.h"

#include <QWidget>

#include <memory>
#include <string_view>
#include <vector>

namespace forms {

// A window built from its description: one picture area and the hidden image
// holders, each holder carrying its picture decoded once, here.
class Form : public QWidget {
public:
    explicit Form(const FormDescription& description);

    PictureBox& pictureBox(std::string_view name);
    const ImageHolder& image(std::string_view name) const;
    const std::vector<ImageHolder>& images() const { return images_; }

    // Raised once by the runtime after the window is shown.
    virtual void Activate() {}

    // Shows the window centred on its screen.
    void showCentred();

    static int pixelsFromTwips(int twips);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PictureBox* picture_ = nullptr;
    std::string_view pictureName_;
    std::vector<ImageHolder> images_;
    std::unique_ptr<WindowPlacement> placement_;
};

} // namespace forms
