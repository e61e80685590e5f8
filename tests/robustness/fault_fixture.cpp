// The program with one thing broken on purpose, for the tests of what the
// runtime does then:
//
//   robustness_fixture picture <fault> <holder>
//       the program itself, built from a copy of its description in which the
//       stored picture of <holder> is damaged as <fault> says;
//   robustness_fixture handler <fault>
//       the program itself, with one of Picture1's handlers rebound to fail
//       on the next real input of its kind.
#include "application.h"
#include "zivozada.h"
#include "zivozada_description.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void putLittleEndian32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// A stored picture around `jpeg`, its framing consistent.
Bytes stored(const Bytes& jpeg)
{
    Bytes bytes(12 + jpeg.size());
    putLittleEndian32(bytes, 0, static_cast<std::uint32_t>(jpeg.size() + 8));
    bytes[4] = 'l';
    bytes[5] = 't';
    putLittleEndian32(bytes, 8, static_cast<std::uint32_t>(jpeg.size()));
    std::copy(jpeg.begin(), jpeg.end(), bytes.begin() + 12);
    return bytes;
}

// The offset of the frame header's height field, walking the marker segments.
std::size_t frameHeightAt(const Bytes& jpeg)
{
    for (std::size_t at = 2; at + 9 < jpeg.size();) {
        if (jpeg[at] != 0xFF)
            break;
        const unsigned char marker = jpeg[at + 1];
        const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        if (marker >= 0xC0 && marker <= 0xC2)
            return at + 5;
        at += 2 + length;
    }
    return 0;
}

using Damage = std::function<Bytes(const Bytes& original)>;

const std::map<std::string, Damage>& damages()
{
    static const std::map<std::string, Damage> all{
        {"intact", [](const Bytes& b) { return b; }},
        // Framing
        {"header-cut", [](const Bytes& b) { return Bytes(b.begin(), b.begin() + 8); }},
        {"wrong-tag",
         [](const Bytes& b) {
             Bytes d = b;
             d[4] = 'L';
             return d;
         }},
        {"count-mismatch",
         [](const Bytes& b) {
             Bytes d = b;
             putLittleEndian32(d, 8, static_cast<std::uint32_t>(d.size() - 12 + 1));
             return d;
         }},
        {"bytes-after-stream",
         [](const Bytes& b) {
             Bytes d = b;
             d.push_back(0);
             return d;
         }},
        {"no-start-marker",
         [](const Bytes& b) {
             Bytes d = b;
             d[13] = 0xD9;
             return d;
         }},
        {"no-end-marker",
         [](const Bytes& b) {
             Bytes d = b;
             d.back() = 0xD8;
             return d;
         }},
        // Framed right, but the stream inside does not decode.
        {"scan-cut-short",
         [](const Bytes& b) {
             Bytes jpeg(b.begin() + 12, b.begin() + 12 + static_cast<std::ptrdiff_t>((b.size() - 12) * 6 / 10));
             jpeg.push_back(0xFF);
             jpeg.push_back(0xD9);
             return stored(jpeg);
         }},
        {"zero-height",
         [](const Bytes& b) {
             Bytes jpeg(b.begin() + 12, b.end());
             const std::size_t at = frameHeightAt(jpeg);
             if (at == 0)
                 return Bytes{};
             jpeg[at] = 0;
             jpeg[at + 1] = 0;
             return stored(jpeg);
         }},
    };
    return all;
}

int pictureFault(const std::string& fault, const std::string& holder)
{
    const auto damage = damages().find(fault);
    if (damage == damages().end()) {
        std::fprintf(stderr, "fixture: no picture fault \"%s\"\n", fault.c_str());
        return 2;
    }
    const forms::FormDescription& original = zivozadaDescription();
    std::vector<forms::ImageDescription> images(original.images.begin(), original.images.end());
    Bytes damaged;
    bool found = false;
    for (forms::ImageDescription& image : images) {
        if (image.name != holder)
            continue;
        damaged = damage->second(Bytes(image.storedPicture.begin(), image.storedPicture.end()));
        if (damaged.empty()) {
            std::fprintf(stderr, "fixture: cannot apply \"%s\" to %s\n", fault.c_str(), holder.c_str());
            return 2;
        }
        image.storedPicture = damaged;
        found = true;
    }
    if (!found) {
        std::fprintf(stderr, "fixture: no holder \"%s\"\n", holder.c_str());
        return 2;
    }
    forms::FormDescription description = original;
    description.images = images;
    return forms::Application::run([&description] { return std::make_unique<Zivozada>(description); });
}

// Rebinds one handler of the program's Picture1 so that the next real input of
// its kind fails inside the program's own code.
using Rebind = std::function<void(Zivozada&, forms::PictureBox&)>;

const std::map<std::string, Rebind>& rebinds()
{
    static const std::map<std::string, Rebind> all{
        // "x" puts the frame index where no frame is before the real handler runs.
        {"key-frame-index",
         [](Zivozada& w, forms::PictureBox& area) {
             area.onKeyPress = [&w, real = area.onKeyPress](std::int16_t& code) {
                 if (code == 'x')
                     w.l = -30;
                 real(code);
             };
         }},
        // "x" makes the handler take a remainder by a variable never set (0).
        {"key-remainder-by-empty",
         [](Zivozada& w, forms::PictureBox& area) {
             area.onKeyPress = [&w, real = area.onKeyPress](std::int16_t& code) {
                 if (code == 'x')
                     w.nn = w.l % w.nn;
                 real(code);
             };
         }},
        // A click makes the loop's modulus 0 before the real handler runs.
        {"click-zero-modulus",
         [](Zivozada& w, forms::PictureBox& area) {
             area.onClick = [&w, real = area.onClick] {
                 w.v2 = 0;
                 real();
             };
         }},
        // Movements reach the real handler at huge coordinates: the pace overflows.
        {"move-huge",
         [](Zivozada&, forms::PictureBox& area) {
             area.onMouseMove = [real = area.onMouseMove](std::int16_t& button, std::int16_t& shift, float& x,
                                                          float& y) {
                 float hugeX = x * 1e30f + 1e30f, hugeY = y * 1e30f + 1e30f;
                 real(button, shift, hugeX, hugeY);
             };
         }},
        // An infinite coordinate times a zero one: no number at all.
        {"move-infinite",
         [](Zivozada&, forms::PictureBox& area) {
             area.onMouseMove = [real = area.onMouseMove](std::int16_t& button, std::int16_t& shift, float&,
                                                          float&) {
                 float infinite = std::numeric_limits<float>::infinity(), zero = 0.0f;
                 real(button, shift, infinite, zero);
             };
         }},
    };
    return all;
}

int handlerFault(const std::string& fault)
{
    const auto rebind = rebinds().find(fault);
    if (rebind == rebinds().end()) {
        std::fprintf(stderr, "fixture: no handler fault \"%s\"\n", fault.c_str());
        return 2;
    }
    return forms::Application::run([&rebind] {
        auto window = std::make_unique<Zivozada>();
        rebind->second(*window, window->pictureBox("Picture1"));
        return window;
    });
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "picture")
        return pictureFault(args[1], args[2]);
    if (args.size() == 2 && args[0] == "handler")
        return handlerFault(args[1]);
    std::fprintf(stderr, "usage: %s picture <fault> <holder> | handler <fault>\n", argv[0]);
    return 2;
}
