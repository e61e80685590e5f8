#pragma once

#include <span>
#include <string_view>

// The data from which the runtime builds a window: the window itself, its one
// picture area and its hidden image holders. Sizes are in twips (1/1440 inch).
namespace forms {

enum class BorderStyle { FixedSingle };
enum class StartUpPosition { CenterScreen };
enum class Align { Top };

struct PictureBoxDescription {
    std::string_view name;
    Align align;
    int leftTwips, topTwips, widthTwips, heightTwips;
    float scaleLeft, scaleTop, scaleWidth, scaleHeight;
};

struct ImageDescription {
    std::string_view name;
    int leftTwips, topTwips, widthTwips, heightTwips;
    bool visible;
    std::span<const unsigned char> storedPicture;
};

struct FormDescription {
    std::string_view name;
    std::string_view caption;
    BorderStyle borderStyle;
    bool controlBox, minButton, maxButton;
    int clientLeftTwips, clientTopTwips, clientWidthTwips, clientHeightTwips;
    StartUpPosition startUpPosition;
    PictureBoxDescription picture;
    std::span<const ImageDescription> images; // in the description's own order
};

} // namespace forms
