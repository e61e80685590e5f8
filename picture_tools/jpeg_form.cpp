/*
 * Decides whether a byte sequence is a frame picture in one exact JPEG form, returning the first
 * difference as text or nullopt when there is none. checkFrameJpegForm first walks the markers:
 * SOI, then the nine segments of kSegmentsAfterSoi in that order, with each body compared field by
 * field against the picture size, quantisation tables, Huffman tables and component layout defined
 * here. After those segments, the entropy-coded data may contain only stuffed FF 00 pairs before a
 * final EOI. Only if all of that passes is the stream decoded in full by libjpeg, where any error
 * or warning also counts as a problem. decodeWithLibjpeg can also be called on its own and can
 * keep the decoded pixels.
 */
#include "jpeg_form.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>

// jpeglib.h relies on size_t and FILE being declared first.
#include <jpeglib.h>

namespace picture_tools {

namespace {

// The tables below are our own copies on purpose: the checker must not agree
// with the encoder merely because both read the same libjpeg tables.

constexpr int kWidth = 1000;
// These must be kept equal by hand to kFrameWidth x kFrameHeight and to the default quality in
// JpegEncodeSettings; if either side changes alone, every encoded frame fails the check.
constexpr int kHeight = 600;
constexpr int kQuality = 97;

// The example quantisation tables of T.81 Annex K, natural (row-major) order.
constexpr std::array<int, 64> kLuminanceQuantBase = {
    16, 11, 10, 16, 24,  40,  51,  61,   //
    12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,   //
    14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,   //
    24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101,  //
    72, 92, 95, 98, 112, 100, 103, 99,
};
constexpr std::array<int, 64> kChrominanceQuantBase = {
    17, 18, 24, 47, 99, 99, 99, 99,  //
    18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99,  //
    47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,
};

// DQT lists coefficients along the zig-zag path; entry k of the segment is
// natural coefficient kZigZag[k].
constexpr std::array<int, 64> makeZigZag() {
    // Walks the 8x8 block diagonally, turning at the edges. From (0,0), giving 0, it moves right
    // to (0,1), giving 1, then down-left to (1,0), giving 8, then straight down from column 0 to
    // (2,0), giving 16. row == 7 is tested before col == 0, so at (7,0) the path turns right
    // instead of leaving the block.
    std::array<int, 64> order{};
    int row = 0;
    int col = 0;
    for (int k = 0; k < 64; ++k) {
        order[k] = row * 8 + col;
        if ((row + col) % 2 == 0) {  // heading up and to the right
            if (col == 7)
                ++row;
            else if (row == 0)
                ++col;
            else
                --row, ++col;
        } else {  // heading down and to the left
            if (row == 7)
                ++col;
            else if (col == 0)
                ++row;
            else
                ++row, --col;
        }
    }
    return order;
}
constexpr std::array<int, 64> kZigZag = makeZigZag();
static_assert(kZigZag[2] == 8 && kZigZag[3] == 16 && kZigZag[35] == 56 && kZigZag[63] == 63);

// The IJG quality scale, as applied by libjpeg's jpeg_set_quality(q, TRUE).
constexpr std::array<int, 64> scaledQuantTable(const std::array<int, 64>& base) {
    // For quality 97 this gives scale 200 − 194 = 6, so each entry becomes (base × 6 + 50) / 100,
    // rounded: a base of 16 gives 1 and a base of 99 gives 6. The clamp to 1..255 matches the
    // encoder's forced baseline.
    constexpr int scale = kQuality < 50 ? 5000 / kQuality : 200 - 2 * kQuality;
    std::array<int, 64> table{};
    for (int i = 0; i < 64; ++i)
        table[i] = std::clamp((base[i] * scale + 50) / 100, 1, 255);
    return table;
}
// Index 0 is luminance and index 1 is chrominance, the same numbers the DQT table ids and
// Component::quantTable use.
constexpr std::array<std::array<int, 64>, 2> kFrameQuantTables = {
    scaledQuantTable(kLuminanceQuantBase), scaledQuantTable(kChrominanceQuantBase)};

// values is a span, so the symbol arrays it points at must outlive the table; the constexpr arrays
// at namespace scope below do.
struct HuffmanTable {
    const char* name;
    int tableClass;  // 0 DC, 1 AC
    int id;
    std::array<int, 16> bits;  // number of codes of length 1..16
    std::span<const int> values;
};

// The typical Huffman tables of T.81 Annex K.3: code counts per length, then symbols.
constexpr std::array<int, 12> kDcValues = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

constexpr std::array<int, 162> kAcLuminanceValues = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

constexpr std::array<int, 162> kAcChrominanceValues = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
};

// In the order libjpeg emits them: each scan component's DC then AC table,
// skipping tables already sent (Cr shares Cb's).
constexpr std::array<HuffmanTable, 4> kFrameHuffmanTables = {{
    {"DC luminance", 0, 0, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, kDcValues},
    {"AC luminance", 1, 0, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}, kAcLuminanceValues},
    {"DC chrominance", 0, 1, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, kDcValues},
    {"AC chrominance", 1, 1, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, kAcChrominanceValues},
}};

constexpr bool bitsMatchValues(const HuffmanTable& table) {
    return std::accumulate(table.bits.begin(), table.bits.end(), 0) ==
           static_cast<int>(table.values.size());
}
// Catches a typo in the tables at compile time: the 16 code counts must add up to the number of
// symbols, for example 0+1+5+1+1+1+1+1+1 = 12 for DC luminance.
static_assert(std::all_of(kFrameHuffmanTables.begin(), kFrameHuffmanTables.end(), bitsMatchValues));

struct Component {
    int id;
    const char* name;
    int sampling;  // H in the high nibble, V in the low one
    int quantTable;
    int dcTable;
    int acTable;
};
// Y at 2x2 and Cb, Cr at 1x1 is what the encoder writes with its default subsampleChroma. Both
// chroma components share quantisation table 1 and Huffman tables 1.
constexpr std::array<Component, 3> kComponents = {{
    {1, "Y", 0x22, 0, 0, 0},
    {2, "Cb", 0x11, 1, 1, 1},
    {3, "Cr", 0x11, 1, 1, 1},
}};

enum Marker : int {
    SOF0 = 0xC0,
    DHT = 0xC4,
    SOI = 0xD8,
    EOI = 0xD9,
    SOS = 0xDA,
    DQT = 0xDB,
    APP0 = 0xE0,
};

// Masking to one byte guarantees that text[3] holds the two hex digits and the terminator.
std::string hex(int byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte & 0xFF);
    return text;
}

std::string markerName(int code) {
    if (code >= 0xD0 && code <= 0xD7)
        return "RST" + std::to_string(code - 0xD0);
    if (code >= 0xE0 && code <= 0xEF)
        return "APP" + std::to_string(code - 0xE0);
    switch (code) {
    case 0xC4: return "DHT";
    case 0xC8: return "JPG";
    case 0xCC: return "DAC";
    case 0xD8: return "SOI";
    case 0xD9: return "EOI";
    case 0xDA: return "SOS";
    case 0xDB: return "DQT";
    case 0xDC: return "DNL";
    case 0xDD: return "DRI";
    case 0xDE: return "DHP";
    case 0xDF: return "EXP";
    case 0xFE: return "COM";
    default: break;
    }
    if (code >= 0xC0 && code <= 0xCF)
        return "SOF" + std::to_string(code - 0xC0);
    return "unknown marker";
}

std::string describeMarker(int code) {
    return markerName(code) + " (FF " + hex(code) + ")";
}

std::string expectedFound(const std::string& what, const std::string& expected, const std::string& found) {
    return what + ": expected " + expected + ", found " + found;
}
std::string expectedFound(const std::string& what, int expected, int found) {
    return expectedFound(what, std::to_string(expected), std::to_string(found));
}

// A big-endian 16-bit read, which is how JPEG stores lengths and sizes. Callers must first check
// that at + 1 lies inside b, since span indexing does not check.
int u16(std::span<const unsigned char> b, size_t at) {
    return (b[at] << 8) | b[at + 1];
}

using Problem = std::optional<std::string>;
using Body = std::span<const unsigned char>;  // segment payload after the length field

// body holds five identifier bytes, the version at 5 and 6, the units at 7, the X and Y densities
// at 8..11, and the thumbnail size at 12 and 13. The length is checked twice: first that all 14
// bytes exist before any is read, then, after the field checks, that nothing follows. Any extra
// bytes are reported as a wrong segment length, body size + 2.
Problem checkJfif(Body body) {
    static constexpr unsigned char kIdentifier[] = {'J', 'F', 'I', 'F', 0};
    if (body.size() < 5 || !std::equal(std::begin(kIdentifier), std::end(kIdentifier), body.begin())) {
        std::string found;
        // Shows at most the first five bytes, printable ASCII as it is and any other byte as \xHH,
        // so even a binary mismatch yields one line of text.
        for (size_t i = 0; i < std::min<size_t>(body.size(), 5); ++i)
            found += (body[i] >= 0x20 && body[i] < 0x7F) ? std::string(1, static_cast<char>(body[i]))
                                                          : "\\x" + hex(body[i]);
        return expectedFound("JFIF identifier", "\"JFIF\\0\"", "\"" + found + "\"");
    }
    if (body.size() < 14)
        return expectedFound("JFIF APP0 length", 16, static_cast<int>(body.size()) + 2);
    // The minor version is printed with two digits, so a 1.2 in the stream shows as 1.02.
    if (body[5] != 1 || body[6] != 1)
        return expectedFound("JFIF version", "1.01",
                             std::to_string(body[5]) + "." + (body[6] < 10 ? "0" : "") + std::to_string(body[6]));
    if (body[7] != 1)
        return expectedFound("JFIF density units", "1 (dots per inch)", std::to_string(body[7]));
    const int xDensity = u16(body, 8);
    const int yDensity = u16(body, 10);
    if (xDensity != 100 || yDensity != 100)
        return expectedFound("JFIF density", "100 x 100 dpi",
                             std::to_string(xDensity) + " x " + std::to_string(yDensity));
    if (body[12] != 0 || body[13] != 0)
        return expectedFound("JFIF thumbnail", "0 x 0",
                             std::to_string(body[12]) + " x " + std::to_string(body[13]));
    if (body.size() != 14)
        return expectedFound("JFIF APP0 length", 16, static_cast<int>(body.size()) + 2);
    return std::nullopt;
}

// One byte of precision and id, then 64 eight-bit entries, so the body is 65 bytes and the segment
// length 67. A longer body is reported as several tables in one segment, which DQT permits but the
// frame form does not. Byte 1 + k is compared with the natural-order entry kZigZag[k]; for
// example, k = 2 checks natural index 8.
Problem checkDqt(Body body, int tableId) {
    if (body.empty())
        return "DQT segment is empty";
    const int precision = body[0] >> 4;
    const int id = body[0] & 0x0F;
    if (precision != 0)
        return expectedFound("DQT table precision", "0 (8-bit)", std::to_string(precision));
    if (id != tableId)
        return expectedFound("DQT table id", tableId, id);
    if (body.size() > 65)
        return "DQT segment of length " + std::to_string(body.size() + 2) +
               " holds more than one table; expected one table per segment (length 67)";
    if (body.size() < 65)
        return expectedFound("DQT segment length", 67, static_cast<int>(body.size()) + 2);
    const auto& expected = kFrameQuantTables[static_cast<size_t>(tableId)];
    for (int k = 0; k < 64; ++k) {
        if (body[1 + k] != expected[kZigZag[k]])
            return expectedFound("DQT table " + std::to_string(tableId) + " entry " + std::to_string(k) +
                                     " (zig-zag)",
                                 expected[kZigZag[k]], body[1 + k]);
    }
    return std::nullopt;
}

std::string samplingText(int sampling) {
    return std::to_string(sampling >> 4) + "x" + std::to_string(sampling & 0x0F);
}

// The body holds the precision, the height before the width, the component count, and then three
// bytes per component: id, sampling and quantisation table. With three components the body is 15
// bytes and the segment length 17. The count is checked before the length, so a different number
// of components gets the clearer message.
Problem checkSof0(Body body) {
    if (body.size() < 6)
        return "SOF0 segment is too short (length " + std::to_string(body.size() + 2) + ")";
    if (body[0] != 8)
        return expectedFound("SOF0 sample precision", 8, body[0]);
    const int height = u16(body, 1);
    const int width = u16(body, 3);
    if (width != kWidth || height != kHeight)
        return expectedFound("SOF0 picture size", std::to_string(kWidth) + " x " + std::to_string(kHeight),
                             std::to_string(width) + " x " + std::to_string(height));
    if (body[5] != kComponents.size())
        return expectedFound("SOF0 component count", static_cast<int>(kComponents.size()), body[5]);
    if (body.size() != 6 + 3 * kComponents.size())
        return expectedFound("SOF0 segment length", static_cast<int>(8 + 3 * kComponents.size()),
                             static_cast<int>(body.size()) + 2);
    for (size_t i = 0; i < kComponents.size(); ++i) {
        const Component& c = kComponents[i];
        const auto field = body.subspan(6 + 3 * i, 3);
        const std::string what = "SOF0 component " + std::to_string(i + 1) + " (" + c.name + ")";
        if (field[0] != c.id)
            return expectedFound(what + " id", c.id, field[0]);
        if (field[1] != c.sampling)
            return expectedFound(what + " sampling", samplingText(c.sampling), samplingText(field[1]));
        if (field[2] != c.quantTable)
            return expectedFound(what + " quantisation table", c.quantTable, field[2]);
    }
    return std::nullopt;
}

// The body holds a class/id byte, sixteen code counts, then the symbols. Counts are compared
// before the length, so a different table reports its first differing count. A DC table needs 17 +
// 12 = 29 body bytes (length 31), and an AC table 17 + 162 = 179 (length 181).
Problem checkDht(Body body, const HuffmanTable& expected) {
    const std::string what = "DHT " + std::string(expected.name);
    if (body.size() < 17)
        return what + ": segment is too short (length " + std::to_string(body.size() + 2) + ")";
    const int tableClass = body[0] >> 4;
    const int id = body[0] & 0x0F;
    if (tableClass != expected.tableClass || id != expected.id)
        return expectedFound("DHT table", std::string(expected.name) + " (class " +
                                              std::to_string(expected.tableClass) + ", id " +
                                              std::to_string(expected.id) + ")",
                             "class " + std::to_string(tableClass) + ", id " + std::to_string(id));
    for (int i = 0; i < 16; ++i) {
        if (body[1 + i] != expected.bits[i])
            return expectedFound(what + " count of " + std::to_string(i + 1) + "-bit codes", expected.bits[i],
                                 body[1 + i]);
    }
    const size_t tableSize = 17 + expected.values.size();
    if (body.size() < tableSize)
        return expectedFound(what + " segment length", static_cast<int>(tableSize) + 2,
                             static_cast<int>(body.size()) + 2);
    if (body.size() > tableSize)
        return what + ": segment of length " + std::to_string(body.size() + 2) +
               " holds more than one table; expected one table per segment";
    for (size_t i = 0; i < expected.values.size(); ++i) {
        if (body[17 + i] != expected.values[i])
            return expectedFound(what + " symbol " + std::to_string(i), "0x" + hex(expected.values[i]),
                                 "0x" + hex(body[17 + i]));
    }
    return std::nullopt;
}

// The body holds the component count, two bytes per component (id, then the DC table in the high
// nibble and the AC table in the low one), then Ss, Se and Ah/Al: 10 bytes for three components,
// length 12. The exact length check keeps the three tail reads below inside the body. Ss..Se of
// 0..63 with Ah and Al at 0 is one full sequential scan.
Problem checkSos(Body body) {
    if (body.empty())
        return "SOS segment is empty";
    if (body[0] != kComponents.size())
        return expectedFound("SOS component count", static_cast<int>(kComponents.size()), body[0]);
    if (body.size() != 4 + 2 * kComponents.size())
        return expectedFound("SOS segment length", static_cast<int>(6 + 2 * kComponents.size()),
                             static_cast<int>(body.size()) + 2);
    for (size_t i = 0; i < kComponents.size(); ++i) {
        const Component& c = kComponents[i];
        const auto field = body.subspan(1 + 2 * i, 2);
        const std::string what = "SOS component " + std::to_string(i + 1) + " (" + c.name + ")";
        if (field[0] != c.id)
            return expectedFound(what + " id", c.id, field[0]);
        const int dc = field[1] >> 4;
        const int ac = field[1] & 0x0F;
        if (dc != c.dcTable || ac != c.acTable)
            return expectedFound(what + " Huffman tables",
                                 "DC " + std::to_string(c.dcTable) + " / AC " + std::to_string(c.acTable),
                                 "DC " + std::to_string(dc) + " / AC " + std::to_string(ac));
    }
    const auto tail = body.subspan(1 + 2 * kComponents.size());
    if (tail[0] != 0 || tail[1] != 63)
        return expectedFound("SOS coefficient range Ss..Se", "0..63",
                             std::to_string(tail[0]) + ".." + std::to_string(tail[1]));
    if (tail[2] != 0)
        return expectedFound("SOS successive approximation", "Ah 0 Al 0",
                             "Ah " + std::to_string(tail[2] >> 4) + " Al " + std::to_string(tail[2] & 0x0F));
    return std::nullopt;
}

struct ExpectedSegment {
    int marker;
    int index;  // table id for DQT, position in kFrameHuffmanTables for DHT
};
// Each slot names exactly one marker, so any other segment in between, such as a COM or a DRI,
// fails at the slot where it appears.
constexpr std::array<ExpectedSegment, 9> kSegmentsAfterSoi = {{
    {APP0, 0},
    {DQT, 0},
    {DQT, 1},
    {SOF0, 0},
    {DHT, 0},
    {DHT, 1},
    {DHT, 2},
    {DHT, 3},
    {SOS, 0},
}};

// Every marker in kSegmentsAfterSoi has a case; the default only catches an entry added there
// without a matching case.
Problem checkSegmentBody(const ExpectedSegment& segment, Body body) {
    switch (segment.marker) {
    case APP0: return checkJfif(body);
    case DQT: return checkDqt(body, segment.index);
    case SOF0: return checkSof0(body);
    case DHT: return checkDht(body, kFrameHuffmanTables[static_cast<size_t>(segment.index)]);
    case SOS: return checkSos(body);
    default: return "internal error: no check for " + describeMarker(segment.marker);
    }
}

// Only stuffed FF 00 may appear before the final EOI, which must end the data.
Problem checkEntropyDataAndEnd(std::span<const unsigned char> bytes, size_t pos) {
    // memchr jumps to the next FF, the only byte that can start a marker, and an FF 00 pair is a
    // stuffed data byte that is skipped. An FF as the last byte, or no FF at all, leaves the loop
    // and gives the truncation message. For example, an n-byte stream ending in FF D9 finds EOI at
    // n − 2, leaving 0 trailing bytes and no problem.
    while (pos < bytes.size()) {
        const auto* found = static_cast<const unsigned char*>(
            std::memchr(bytes.data() + pos, 0xFF, bytes.size() - pos));
        if (!found)
            break;
        pos = static_cast<size_t>(found - bytes.data());
        if (pos + 1 >= bytes.size())
            break;
        const int code = bytes[pos + 1];
        if (code == 0x00) {
            pos += 2;
            continue;
        }
        const std::string where = " at offset " + std::to_string(pos);
        if (code == EOI) {
            const size_t trailing = bytes.size() - (pos + 2);
            if (trailing == 0)
                return std::nullopt;
            return std::to_string(trailing) + (trailing == 1 ? " byte" : " bytes") + " after EOI";
        }
        // Restart markers are valid JPEG but outside the frame form, since the encoder sets
        // restart_interval to 0.
        if (code >= 0xD0 && code <= 0xD7)
            return "entropy-coded data: restart marker " + describeMarker(code) + where +
                   "; frame pictures use no restarts";
        if (code == 0xFF)
            return "entropy-coded data: fill bytes (FF FF)" + where;
        return "entropy-coded data: unexpected " + describeMarker(code) + where;
    }
    return "stream is truncated: entropy-coded data runs to the end (" + std::to_string(bytes.size()) +
           " bytes) without EOI (FF D9)";
}

// SOI counts as segment 1, so the first segment checked in the loop is number 2. A length field
// counts itself but not the marker, so the next segment starts at pos + 2 + length; for example,
// APP0 at offset 2 with length 16 puts the first DQT at 20. Each bound is tested before the bytes
// it guards are read.
Problem checkMarkerStructure(std::span<const unsigned char> bytes) {
    if (bytes.size() < 2)
        return "segment 1: expected SOI (FF D8), but the data is only " + std::to_string(bytes.size()) +
               " bytes long";
    if (bytes[0] != 0xFF || bytes[1] != SOI)
        return "segment 1: expected SOI (FF D8), found bytes " + hex(bytes[0]) + " " + hex(bytes[1]);

    size_t pos = 2;
    int number = 1;
    for (const ExpectedSegment& segment : kSegmentsAfterSoi) {
        ++number;
        const std::string label = "segment " + std::to_string(number);
        const std::string expected = describeMarker(segment.marker);
        if (pos + 2 > bytes.size())
            return label + ": expected " + expected + ", but the data ends at offset " + std::to_string(pos);
        if (bytes[pos] != 0xFF)
            return label + ": expected " + expected + " at offset " + std::to_string(pos) + ", found byte " +
                   hex(bytes[pos]) + " instead of a marker";
        const int code = bytes[pos + 1];
        if (code != segment.marker)
            return label + ": expected " + expected + ", found " + describeMarker(code);
        const std::string named = label + " (" + markerName(code) + ")";
        if (pos + 4 > bytes.size())
            return named + ": the data ends inside the length field";
        const size_t length = static_cast<size_t>(u16(bytes, pos + 2));
        // A length below 2 cannot even cover the length field itself, and the length − 2 below
        // would wrap.
        if (length < 2)
            return named + ": invalid length " + std::to_string(length);
        if (pos + 2 + length > bytes.size())
            return named + ": length " + std::to_string(length) + " runs past the end of the data";
        if (auto problem = checkSegmentBody(segment, bytes.subspan(pos + 4, length - 2)))
            return named + ": " + *problem;
        pos += 2 + length;
    }
    return checkEntropyDataAndEnd(bytes, pos);
}

// Like the encoder's error manager, with extra room for the first warning, because warnings fail
// the check too.
struct DecoderErrorManager {
    jpeg_error_mgr pub;  // first, so libjpeg's pointer can be cast back
    std::jmp_buf jump;
    char error[JMSG_LENGTH_MAX];
    char firstWarning[JMSG_LENGTH_MAX];
};

// Formats the message into error and jumps back to whichever of startDecompress or
// finishDecompress last called setjmp.
[[noreturn]] void jumpOnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<DecoderErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->error);
    std::longjmp(err->jump, 1);
}

// Keeps warnings off stderr; the caller reports the first one.
void recordWarning(j_common_ptr cinfo, int level) {
    // libjpeg passes a negative level for warnings and 0 or more for trace output. This hook keeps
    // num_warnings counted, and decodeWithLibjpeg reads that count afterwards.
    if (level >= 0)
        return;  // trace output
    auto* err = reinterpret_cast<DecoderErrorManager*>(cinfo->err);
    if (err->pub.num_warnings == 0)
        (*cinfo->err->format_message)(cinfo, err->firstWarning);
    ++err->pub.num_warnings;
}

struct DecompressJob {
    jpeg_decompress_struct cinfo{};
    DecoderErrorManager err{};
};

// The two phases below longjmp on errors, so they own nothing with a
// destructor; the caller sizes the pixel buffer between them.
bool startDecompress(DecompressJob& job, std::span<const unsigned char> bytes) {
    // The hooks are installed before jpeg_create_decompress, so errors from creation on are caught
    // too.
    job.cinfo.err = jpeg_std_error(&job.err.pub);
    job.err.pub.error_exit = jumpOnError;
    job.err.pub.emit_message = recordWarning;
    if (setjmp(job.err.jump))
        return false;
    jpeg_create_decompress(&job.cinfo);
    jpeg_mem_src(&job.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&job.cinfo, TRUE);
    // Set between reading the header and starting decompression, which is when these settings take
    // effect: RGB output and the integer DCT method the encoder also names.
    job.cinfo.out_color_space = JCS_RGB;
    job.cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&job.cinfo);
    return true;
}

bool finishDecompress(DecompressJob& job, unsigned char* pixels, size_t rowBytes) {
    // A fresh setjmp is needed here, because the one in startDecompress belongs to a function that
    // has already returned.
    if (setjmp(job.err.jump))
        return false;
    // Rows are decoded into a one-row buffer from libjpeg's image pool, which libjpeg frees
    // itself. Decoding runs the same way whether or not pixels is given; with null pixels the rows
    // are decoded and dropped.
    JSAMPARRAY scratch = (*job.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&job.cinfo),
                                                        JPOOL_IMAGE, static_cast<JDIMENSION>(rowBytes), 1);
    while (job.cinfo.output_scanline < job.cinfo.output_height) {
        const size_t row = job.cinfo.output_scanline;
        jpeg_read_scanlines(&job.cinfo, scratch, 1);
        if (pixels)
            std::memcpy(pixels + row * rowBytes, scratch[0], rowBytes);
    }
    jpeg_finish_decompress(&job.cinfo);
    return true;
}

}  // namespace

// Returns the first problem, or nullopt if there is none. An empty span is rejected before libjpeg
// sees it. When picture is given, it is sized to width × height × components and filled row by
// row, so after a failure it can hold partial data. The decompress object is destroyed on both
// paths; an error is reported ahead of warnings, and only the first warning is quoted.
std::optional<std::string> decodeWithLibjpeg(std::span<const unsigned char> bytes, DecodedPicture* picture) {
    if (bytes.empty())
        return "libjpeg decoder: no data";
    DecompressJob job;
    bool ok = startDecompress(job, bytes);
    if (ok) {
        const size_t rowBytes =
            static_cast<size_t>(job.cinfo.output_width) * static_cast<size_t>(job.cinfo.output_components);
        unsigned char* pixels = nullptr;
        if (picture) {
            picture->width = static_cast<int>(job.cinfo.output_width);
            picture->height = static_cast<int>(job.cinfo.output_height);
            picture->components = job.cinfo.output_components;
            picture->pixels.assign(rowBytes * job.cinfo.output_height, 0);
            pixels = picture->pixels.data();
        }
        ok = finishDecompress(job, pixels, rowBytes);
    }
    jpeg_destroy_decompress(&job.cinfo);
    if (!ok)
        return std::string("libjpeg decoder error: ") + job.err.error;
    if (job.err.pub.num_warnings > 0)
        return std::string("libjpeg decoder warning: ") + job.err.firstWarning;
    return std::nullopt;
}

// The marker walk runs first, so a stream in the wrong form gets a message that names the segment,
// and libjpeg decodes only streams whose structure has already passed.
std::optional<std::string> checkFrameJpegForm(std::span<const unsigned char> bytes) {
    if (auto problem = checkMarkerStructure(bytes))
        return problem;
    return decodeWithLibjpeg(bytes);
}

}  // namespace picture_tools
