/*
 * Builds, once, the window description of Zivozada: a fixed window with no control box or size
 * buttons, one picture area docked at the top, and 24 hidden image holders, each carrying one
 * stored frame picture. The form reads the holders in the order listed here and finds them by
 * name, so fillFrameTable still gets frame order.
 */
#include "zivozada_description.h"

#include "stored_pictures.h"

#include <array>
#include <bit>
#include <cstdint>

namespace {

constexpr char title[] =
    "        Quorix vs Drel         For symmetrical port timing the short is more vibration free; "
    "for asymmetrical, they are comparable.             Use:  , . / mouse      ESC to Quit";
// A change to the caption must keep it 178 characters or change this check.
static_assert(sizeof title - 1 == 178);

// Holder `number` carries frame number - 1.
forms::ImageDescription holder(std::string_view name, int number)
{
    // Each holder sits at 0,0, 15000 by 9000 twips, hidden; holder("Image1", 1) carries stored
    // picture 0.
    return {name, 0, 0, 15000, 9000, false, storedFramePicture(static_cast<std::size_t>(number - 1))};
}

} // namespace

// Function-local statics: built on the first call and kept for the whole run, as the form needs
// its stored pictures to outlive the window.
const forms::FormDescription& zivozadaDescription()
{
    // The holders in the description's own order, which is not frame order.
    static const std::array<forms::ImageDescription, 24> images{
        holder("Image18", 18), holder("Image17", 17), holder("Image16", 16), holder("Image15", 15),
        holder("Image14", 14), holder("Image12", 12), holder("Image11", 11), holder("Image13", 13),
        holder("Image10", 10), holder("Image9", 9),   holder("Image8", 8),   holder("Image7", 7),
        holder("Image6", 6),   holder("Image5", 5),   holder("Image4", 4),   holder("Image3", 3),
        holder("Image2", 2),   holder("Image1", 1),   holder("Image24", 24), holder("Image23", 23),
        holder("Image22", 22), holder("Image21", 21), holder("Image20", 20), holder("Image19", 19),
    };
    // The picture area is 11520 twips high against a 9000-twip client area, so it runs on below
    // the window.
    static const forms::FormDescription description{
        .name = "Zivozada",
        .caption = title,
        .borderStyle = forms::BorderStyle::FixedSingle,
        .controlBox = false,
        .minButton = false,
        .maxButton = false,
        .clientLeftTwips = 45,
        .clientTopTwips = 435,
        .clientWidthTwips = 15045,
        .clientHeightTwips = 9000,
        .startUpPosition = forms::StartUpPosition::CenterScreen,
        .picture =
            {
                .name = "Picture1",
                .align = forms::Align::Top,
                .leftTwips = 0,
                .topTwips = 0,
                .widthTwips = 15045,
                .heightTwips = 11520,
                .scaleLeft = 0.0f,
                .scaleTop = 0.0f,
                .scaleWidth = std::bit_cast<float>(std::uint32_t{0x416E2012}),  // 14.88283
                .scaleHeight = std::bit_cast<float>(std::uint32_t{0x41EEC000}), // 29.84375
            },
        .images = images,
    };
    return description;
}
