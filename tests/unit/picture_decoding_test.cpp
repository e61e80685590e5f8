// The holders' pictures are decoded on other threads while the window comes
// up: a holder asked at any moment yields its whole picture, and a picture
// damaged inside its scan stops the fill at its holder, before the loop.
#include "scripted_runtime.h"
#include "zivozada_description.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Each holder's picture as decoded on this thread alone.
const std::map<std::string, QImage>& expectedPictures()
{
    static const std::map<std::string, QImage> pictures = [] {
        std::map<std::string, QImage> decoded;
        for (const forms::ImageDescription& holder : zivozadaDescription().images) {
            std::string error;
            const forms::PictureRef picture =
                forms::decodeJpeg(forms::jpegOfStoredPicture(holder.storedPicture, error), error);
            if (picture)
                decoded.emplace(holder.name, picture->image());
        }
        return decoded;
    }();
    return pictures;
}

TEST(PictureDecoding, AHolderAskedWhileItsPictureIsDecodedYieldsItWhole)
{
    ASSERT_EQ(expectedPictures().size(), 24u);
    for (const bool inFrameOrder : {false, true}) {
        Zivozada window;
        window.startDecoding();
        // At once, so that most are still being decoded: in the order the
        // helpers take them, or in the order the fill asks.
        std::vector<std::string> names;
        for (int i = 1; i <= 24; ++i)
            names.push_back("Image" + std::to_string(i));
        if (!inFrameOrder) {
            names.clear();
            for (const forms::ImageHolder& holder : window.images())
                names.push_back(holder.name());
        }
        for (const std::string& name : names) {
            const forms::PictureRef picture = window.image(name).picture();
            ASSERT_NE(picture, nullptr) << name;
            EXPECT_TRUE(picture->image() == expectedPictures().at(name))
                << name << (inFrameOrder ? " in frame order" : " in the helpers' order");
            EXPECT_EQ(window.image(name).picture(), picture) << name << " yields another object when asked again";
        }
    }
}

TEST(PictureDecoding, DamageInsideAScanStopsTheFillAtItsHolder)
{
    std::vector<forms::ImageDescription> images(zivozadaDescription().images.begin(),
                                                zivozadaDescription().images.end());
    Bytes damaged;
    for (forms::ImageDescription& image : images) {
        if (image.name != "Image12")
            continue;
        // The first 60% of the stream, then its end marker; the framing fits.
        const std::size_t jpegBytes = (image.storedPicture.size() - 12) * 6 / 10 + 2;
        damaged.assign(image.storedPicture.begin(), image.storedPicture.begin() + 12 + (jpegBytes - 2));
        damaged.push_back(0xFF);
        damaged.push_back(0xD9);
        for (int i = 0; i < 4; ++i) {
            damaged[static_cast<std::size_t>(i)] = static_cast<unsigned char>((jpegBytes + 8) >> (8 * i));
            damaged[static_cast<std::size_t>(8 + i)] = static_cast<unsigned char>(jpegBytes >> (8 * i));
        }
        image.storedPicture = damaged;
    }
    forms::FormDescription description = zivozadaDescription();
    description.images = images;

    Zivozada window(description); // the scan is not looked into here
    try {
        window.fillFrameTable();
        ADD_FAILURE() << "the fill took a picture whose scan is cut short";
    } catch (const ErrorRaised& error) {
        EXPECT_EQ(error.number, forms::errors::invalidPicture.number);
        EXPECT_EQ(error.detail.rfind("Image12: JPEG stream does not decode: ", 0), 0u) << error.detail;
    }
    // Entries 1 to 10 each with their pump, then Image12's turn.
    EXPECT_EQ(scriptedRuntime().pumps, 10);
    EXPECT_NE(window.frameTable()[10], nullptr);
    EXPECT_EQ(window.frameTable()[11], nullptr);
    EXPECT_EQ(window.pictureBox("Picture1").picture(), window.frameTable()[0]);
    EXPECT_TRUE(window.n.isEmpty() && window.k.isEmpty()) << "the playback state was set";
}

} // namespace
