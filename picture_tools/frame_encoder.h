#pragma once

#include <filesystem>
#include <span>
#include <vector>

namespace picture_tools {

inline constexpr int kFrameWidth = 1000;
inline constexpr int kFrameHeight = 600;

// 8-bit RGB, rows top to bottom, no padding between rows.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

// Binary PPM (P6, maxval 255). '#' comments are allowed anywhere in the
// header because the renderer stamps one there. Throws std::runtime_error.
RgbImage parsePpm(std::span<const unsigned char> bytes);
RgbImage readPpmFile(const std::filesystem::path& path);

// Every field defaults to what the frame pictures use. The knobs exist so
// tests can produce near-miss pictures with the very same code path.
struct JpegEncodeSettings {
    int quality = 97;
    bool optimizeHuffman = false;
    bool progressive = false;
    bool subsampleChroma = true;  // false gives 4:4:4
    int densityDpi = 100;
    int jfifMinorVersion = 1;
};

// Throws std::runtime_error if libjpeg reports an error.
std::vector<unsigned char> encodeJpeg(const RgbImage& image,
                                      const JpegEncodeSettings& settings = {});

// encodeJpeg with the frame settings, refusing anything but 1000 x 600.
std::vector<unsigned char> encodeFrameJpeg(const RgbImage& image);

// Readers never see a half-written picture: the bytes go to a temporary file
// next to `path`, which is renamed over it only once fully written.
void writeFileAtomically(const std::filesystem::path& path,
                         std::span<const unsigned char> bytes);

}  // namespace picture_tools
