#pragma once

#include "form_description.h"
#include "image_holder.h"
#include "picture_box.h"
#include "window_placement.h"

#include <QWidget>

#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace forms {

// A window built from its description: one picture area and the hidden image
// holders, each holder carrying its picture decoded once, by helper threads
// from startDecoding() on. A holder asked for its picture before a helper
// comes to it decodes it on the asking thread; one asked while a helper
// decodes it waits for that.
class Form : public QWidget {
public:
    // The stored pictures of `description` are read while they are decoded,
    // after this returns: they must last as long as the window.
    explicit Form(const FormDescription& description);

    PictureBox& pictureBox(std::string_view name);
    const ImageHolder& image(std::string_view name) const;
    const std::vector<ImageHolder>& images() const { return images_; }

    // Raised once by the runtime after the window is shown.
    virtual void Activate() {}

    // Shows the window centred on its screen.
    void showCentred();

    // Has helper threads decode every picture not yet decoded; once is enough.
    void startDecoding();

    static int pixelsFromTwips(int twips);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PictureBox* picture_ = nullptr;
    std::string_view pictureName_;
    std::vector<std::shared_ptr<PendingPicture>> pending_; // the holders' pictures, in their order
    std::vector<ImageHolder> images_;
    std::unique_ptr<WindowPlacement> placement_;
    // Last, so that they are stopped and joined before anything they decode into goes.
    std::vector<std::jthread> decoders_;
};

} // namespace forms
