#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace picture_tools {

// Checks that `bytes` is a frame picture in exactly the form the player is
// built for (1000 x 600 baseline 4:2:0 JFIF, quality-97 tables, the typical
// Huffman tables, fixed segment order) and that libjpeg decodes it without
// complaint. Returns the first difference found, or nullopt.
std::optional<std::string> checkFrameJpegForm(std::span<const unsigned char> bytes);

struct DecodedPicture {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<unsigned char> pixels;  // RGB rows, no padding
};

// Decodes with libjpeg, counting its corrupt-data warnings as failures.
// Returns libjpeg's first error or warning, or nullopt; fills `picture` if given.
std::optional<std::string> decodeWithLibjpeg(std::span<const unsigned char> bytes,
                                             DecodedPicture* picture = nullptr);

}  // namespace picture_tools
