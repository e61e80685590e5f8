/*
 * Tests the frame-picture JPEG tools: the frame encoder, the PPM reader, the form checker, the two
 * command-line programs and the committed frame folder. A synthetic render is encoded once and
 * cached as the reference frame. Helpers walk its header segments to build altered copies with
 * inserted segments, merged or swapped tables, or cut data, and each copy must be reported with a
 * message naming its fault. The command-line tests run the executables through a shell in a
 * per-process temporary folder and compare exit codes, output and files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "frame_encoder.h"
#include "jpeg_form.h"

namespace pt = picture_tools;
namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

// Turns "no problem" into "ok", so EXPECT_EQ against "ok" prints the checker's message when it
// fails.
std::string verdict(const std::optional<std::string>& problem) {
    return problem ? *problem : "ok";
}

Bytes readFile(const fs::path& path) {
    // A file that cannot be opened reads as an empty vector rather than throwing, so the
    // comparison that follows reports the mismatch.
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    // The default output mode truncates, so any earlier content of the file is replaced.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Smooth shading plus fine noise, like a render: enough detail that the
// entropy-coded data holds stuffed FF 00 pairs.
pt::RgbImage syntheticPicture(int width = pt::kFrameWidth, int height = pt::kFrameHeight) {
    pt::RgbImage image{width, height, {}};
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    // A fixed seed for this linear congruential generator makes every call give identical pixels,
    // which the determinism test and the cached validFrame rely on.
    std::uint32_t noise = 12345;
    size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            // The top four bits give 0..15, so the jitter runs from -8 to 7.
            const int jitter = static_cast<int>(noise >> 28) - 8;
            const double wave = std::sin(x / 37.0) * std::cos(y / 23.0);
            // The wave stays within -1..1, so red is 28..228 before the jitter and the clamp;
            // green ramps across the columns and blue down the rows (x = 999 of 1000 gives 254).
            image.pixels[i++] = static_cast<unsigned char>(std::clamp(128 + static_cast<int>(100 * wave) + jitter, 0, 255));
            image.pixels[i++] = static_cast<unsigned char>(x * 255 / width);
            image.pixels[i++] = static_cast<unsigned char>(y * 255 / height);
        }
    }
    return image;
}

const Bytes& validFrame() {
    // Encoded on first use and shared by every test; callers copy it before changing any byte.
    static const Bytes bytes = pt::encodeFrameJpeg(syntheticPicture());
    return bytes;
}

Bytes encodeWith(const pt::JpegEncodeSettings& settings) {
    // Fields not named in the designated initialisers keep the settings' defaults, so each call
    // varies only the named field.
    return pt::encodeJpeg(syntheticPicture(), settings);
}

struct Segment {
    int marker;
    // Index of the marker's FF byte in the whole stream.
    size_t offset;  // of the FF byte
    // Two marker bytes plus the big-endian length field's value, which counts itself but not the
    // marker.
    size_t size;    // marker plus payload
};

// The marker segments between SOI and the entropy-coded data, SOS included.
std::vector<Segment> headerSegments(const Bytes& jpeg) {
    std::vector<Segment> segments;
    // Starts after the two SOI bytes; each segment is taken to begin with FF and its marker byte
    // is read without a check.
    size_t pos = 2;
    // Four bytes are needed for the marker and length; a shorter remainder ends the walk.
    while (pos + 4 <= jpeg.size()) {
        // For example, a length field of 00 43 gives size 2 + 67 = 69.
        const Segment segment{jpeg[pos + 1], pos, 2u + (jpeg[pos + 2] << 8 | jpeg[pos + 3])};
        segments.push_back(segment);
        pos += segment.size;
        // Bytes after SOS are entropy-coded data, not segments, so the walk stops there.
        if (segment.marker == 0xDA)
            break;
    }
    return segments;
}

Segment findSegment(const Bytes& jpeg, int marker) {
    const auto segments = headerSegments(jpeg);
    // The marker must be present: the result of find_if is dereferenced unchecked.
    return *std::find_if(segments.begin(), segments.end(), [&](const Segment& s) { return s.marker == marker; });
}

size_t entropyDataStart(const Bytes& jpeg) {
    const Segment sos = findSegment(jpeg, 0xDA);
    return sos.offset + sos.size;
}

// Takes the stream by value so the cached frame is left untouched.
Bytes insertedAt(Bytes jpeg, size_t at, const Bytes& inserted) {
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
    return jpeg;
}

Bytes afterApp0(const Bytes& inserted) {
    const Segment app0 = findSegment(validFrame(), 0xE0);
    return insertedAt(validFrame(), app0.offset + app0.size, inserted);
}

Bytes dqtTablesMerged() {
    Bytes jpeg = validFrame();
    const auto segments = headerSegments(jpeg);
    // Index 0 is APP0, so 1 and 2 are the two DQT segments; the checker, which counts SOI as
    // segment 1, calls them segments 3 and 4.
    const Segment first = segments[1];
    const Segment second = segments[2];
    // The first segment's length field (size - 2) plus the second's payload without marker and
    // length (size - 4); two 69-byte segments give 67 + 65 = 132, the length the checker names.
    const size_t length = first.size - 2 + second.size - 4;
    jpeg[first.offset + 2] = static_cast<unsigned char>(length >> 8);
    jpeg[first.offset + 3] = static_cast<unsigned char>(length & 0xFF);
    // Deleting the second segment's marker and length makes its table follow the first table
    // inside one segment.
    jpeg.erase(jpeg.begin() + static_cast<std::ptrdiff_t>(second.offset),
               jpeg.begin() + static_cast<std::ptrdiff_t>(second.offset + 4));
    return jpeg;
}

Bytes firstTwoDhtSwapped() {
    const Bytes& valid = validFrame();
    const auto segments = headerSegments(valid);
    // Indices 4 and 5 are the first two DHT segments, after APP0, two DQTs and SOF0.
    const Segment dcLuma = segments[4];
    const Segment acLuma = segments[5];
    // Rebuilds the stream with the AC luminance table ahead of the DC one; every byte stays, only
    // those two segments trade places.
    Bytes jpeg(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(dcLuma.offset));
    const auto copy = [&](const Segment& s) {
        jpeg.insert(jpeg.end(), valid.begin() + static_cast<std::ptrdiff_t>(s.offset),
                    valid.begin() + static_cast<std::ptrdiff_t>(s.offset + s.size));
    };
    copy(acLuma);
    copy(dcLuma);
    jpeg.insert(jpeg.end(), valid.begin() + static_cast<std::ptrdiff_t>(acLuma.offset + acLuma.size), valid.end());
    return jpeg;
}

// A position in the middle of the entropy-coded data where inserting a marker
// cannot split an FF 00 pair.
size_t midEntropyOffset(const Bytes& jpeg) {
    // Halfway between the end of SOS and the end of the stream.
    size_t at = (entropyDataStart(jpeg) + jpeg.size()) / 2;
    // Moves forward until the previous byte is not FF and this byte is not 00, so nothing lands
    // between an FF and the byte after it.
    while (jpeg[at - 1] == 0xFF || jpeg[at] == 0x00)
        ++at;
    return at;
}

// Markers all in place, but the entropy-coded data stops half way.
Bytes entropyDataCutShort() {
    const Bytes& valid = validFrame();
    Bytes jpeg(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(midEntropyOffset(valid)));
    // EOI is appended so every marker is in place and only the scan is short.
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

TEST(FrameEncoder, EncodesTheFrameFormDeterministically) {
    EXPECT_EQ(verdict(pt::checkFrameJpegForm(validFrame())), "ok");
    // Re-encodes from scratch; byte equality with the cached frame shows the output depends on the
    // pixels alone.
    EXPECT_EQ(pt::encodeFrameJpeg(syntheticPicture()), validFrame()) << "same pixels must give the same bytes";
}

// Guards the row/channel plumbing into libjpeg, which the form check cannot see.
TEST(FrameEncoder, DecodedPictureMatchesTheSource) {
    const pt::RgbImage source = syntheticPicture();
    pt::DecodedPicture decoded;
    ASSERT_EQ(verdict(pt::decodeWithLibjpeg(validFrame(), &decoded)), "ok");
    ASSERT_EQ(decoded.width, source.width);
    ASSERT_EQ(decoded.height, source.height);
    ASSERT_EQ(decoded.components, 3);
    double squaredError = 0;
    for (size_t i = 0; i < source.pixels.size(); ++i) {
        const double d = double(decoded.pixels[i]) - double(source.pixels[i]);
        squaredError += d * d;
    }
    // Mean squared error over all channel bytes; 35 dB means a mean below 255² / 10^3.5, about
    // 20.6. Zero error gives infinity, which also passes.
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squaredError / double(source.pixels.size())));
    EXPECT_GT(psnr, 35.0);
}

TEST(FrameEncoder, RefusesPicturesThatAreNotFrameSized) {
    try {
        // 601 rows is one more than the frame height, so encodeFrameJpeg must throw with the exact
        // message below.
        pt::encodeFrameJpeg(syntheticPicture(1000, 601));
        FAIL() << "a 1000 x 601 picture was encoded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "picture is 1000 x 601, frame pictures must be 1000 x 600");
    }
}

Bytes ppm(const std::string& header, const Bytes& pixels) {
    Bytes bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

TEST(PpmReader, ReadsHeaderCommentsAndKeepsPixelsThatLookLikeHeaderText) {
    // The first pixel bytes are a newline, a space and '#': none may be
    // mistaken for header whitespace or a comment.
    const Bytes pixels = {'\n', ' ', '#', 1, 2, 3};
    // Comments appear after the magic and after the width, and the single whitespace after 255
    // must end the header.
    const auto image = pt::parsePpm(ppm("P6\n# rendered 2024-05-01 12:00\n2 # width\n1\n255\n", pixels));
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(image.pixels, pixels);
}

TEST(PpmReader, RejectsWhatItCannotRead) {
    // Each case pairs the bytes with the exact error text; a 2 x 2 picture needs 12 pixel bytes,
    // and a 1 x 1 one needs 3, so 4 leaves one extra.
    const struct {
        Bytes file;
        std::string error;
    } cases[] = {
        {ppm("P3\n1 1\n255\n", {}), "plain (ASCII) PPM 'P3' is not supported, expected binary 'P6'"},
        {ppm("\x89PNG\r\n", {}), "not a binary PPM: expected magic 'P6'"},
        {ppm("P6\n1 1\n65535\n", Bytes(6)), "PPM maxval 65535 is not supported, expected 255"},
        {ppm("P6\n2 2\n255\n", Bytes(11)), "PPM pixel data is truncated: expected 12 bytes, found 11"},
        {ppm("P6\n1 1\n255\n", Bytes(4)), "PPM has 1 unexpected bytes after the pixel data"},
        {ppm("P6\n1\n", {}), "PPM header: missing height"},
    };
    for (const auto& c : cases) {
        try {
            pt::parsePpm(c.file);
            ADD_FAILURE() << "accepted, expected: " << c.error;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

struct Mutation {
    const char* name;
    // Built lazily, so cases whose setup fails show up as a failure of that case alone.
    std::function<Bytes()> make;
    std::string expected;  // part of the checker's message naming the fault
};

// Lets gtest print the case's name instead of the raw bytes of a std::function.
void PrintTo(const Mutation& m, std::ostream* os) {
    *os << m.name;
}

class JpegFormMutation : public ::testing::TestWithParam<Mutation> {};

TEST_P(JpegFormMutation, IsReportedByName) {
    const auto problem = pt::checkFrameJpegForm(GetParam().make());
    ASSERT_TRUE(problem) << "not caught";
    // A substring match, so the checker may prefix the segment number and name.
    EXPECT_NE(problem->find(GetParam().expected), std::string::npos)
        << "message: " << *problem << "\nexpected it to contain: " << GetParam().expected;
}

// The last argument turns each Mutation's name into the test's name suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, JpegFormMutation,
    ::testing::Values(
        Mutation{"WrongSize", [] { return pt::encodeJpeg(syntheticPicture(800, 600)); },
                 "SOF0 picture size: expected 1000 x 600, found 800 x 600"},
        Mutation{"CommentSegment", [] { return afterApp0({0xFF, 0xFE, 0x00, 0x05, 'h', 'i', '!'}); },
                 "segment 3: expected DQT (FF DB), found COM (FF FE)"},
        Mutation{"App1Segment", [] { return afterApp0({0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0}); },
                 "segment 3: expected DQT (FF DB), found APP1 (FF E1)"},
        Mutation{"RestartIntervalSegment",
                 [] { return insertedAt(validFrame(), findSegment(validFrame(), 0xDA).offset,
                                        {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x10}); },
                 "segment 10: expected SOS (FF DA), found DRI (FF DD)"},
        Mutation{"RestartMarkerInScan",
                 [] { return insertedAt(validFrame(), midEntropyOffset(validFrame()), {0xFF, 0xD3}); },
                 "restart marker RST3 (FF D3)"},
        Mutation{"Quality95", [] { return encodeWith({.quality = 95}); },
                 "segment 3 (DQT): DQT table 0 entry 0 (zig-zag): expected 1, found 2"},
        Mutation{"TwoTablesInOneDqt", dqtTablesMerged,
                 "segment 3 (DQT): DQT segment of length 132 holds more than one table"},
        Mutation{"OptimisedHuffman", [] { return encodeWith({.optimizeHuffman = true}); },
                 "segment 6 (DHT): DHT DC luminance count of"},
        Mutation{"HuffmanTablesOutOfOrder", firstTwoDhtSwapped,
                 "segment 6 (DHT): DHT table: expected DC luminance (class 0, id 0), found class 1, id 0"},
        Mutation{"Sampling444", [] { return encodeWith({.subsampleChroma = false}); },
                 "SOF0 component 1 (Y) sampling: expected 2x2, found 1x1"},
        Mutation{"Progressive", [] { return encodeWith({.progressive = true}); },
                 "segment 5: expected SOF0 (FF C0), found SOF2 (FF C2)"},
        Mutation{"Density72", [] { return encodeWith({.densityDpi = 72}); },
                 "JFIF density: expected 100 x 100 dpi, found 72 x 72"},
        Mutation{"Jfif102", [] { return encodeWith({.jfifMinorVersion = 2}); },
                 "JFIF version: expected 1.01, found 1.02"},
        Mutation{"TrailingBytes",
                 [] { return insertedAt(validFrame(), validFrame().size(), {0x00, 0x0A, 0x00}); },
                 "3 bytes after EOI"},
        Mutation{"Truncated", [] { return Bytes(validFrame().begin(), validFrame().end() - 1000); },
                 "stream is truncated"},
        Mutation{"EntropyDataCutShort", entropyDataCutShort, "libjpeg decoder warning: Corrupt JPEG data"},
        Mutation{"NotAJpeg", [] { return ppm("\x89PNG\r\n\x1a\n", {}); },
                 "segment 1: expected SOI (FF D8), found bytes 89 50"}),
    [](const ::testing::TestParamInfo<Mutation>& info) { return std::string(info.param.name); });

// Every header byte is fixed by the frame form, so no change to one may pass,
// and no cut through the header may crash or pass the checker.
TEST(JpegFormChecker, CatchesAnyChangeOrCutInTheHeader) {
    const Bytes& valid = validFrame();
    const size_t headerEnd = entropyDataStart(valid);
    for (size_t at = 0; at < headerEnd; ++at) {
        // XOR with 01, 80 and FF changes the lowest bit, the highest bit and every bit of the
        // byte.
        for (const unsigned char flip : {0x01, 0x80, 0xFF}) {
            Bytes jpeg = valid;
            jpeg[at] ^= flip;
            EXPECT_TRUE(pt::checkFrameJpegForm(jpeg)) << "byte " << at << " xor " << int(flip) << " passed";
        }
        // A cut at 0 gives an empty stream; every prefix shorter than the header must be reported.
        EXPECT_TRUE(pt::checkFrameJpegForm(std::span(valid).first(at))) << "cut at " << at << " passed";
    }
}

struct CommandResult {
    int exitCode;
    std::string output;
};

CommandResult run(const std::string& command) {
    CommandResult result{-1, {}};
    // Redirecting stderr onto stdout puts error messages in the same captured text.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[512];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        result.output.append(buffer, n);
    const int status = pclose(pipe);
    // -1 also stands for a child killed by a signal, just as for a popen that failed.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string quoted(const fs::path& path) {
    // Single quotes keep spaces in the temporary path from splitting the shell command.
    return "'" + path.string() + "'";
}

class CommandLineTools : public ::testing::Test {
protected:
    void SetUp() override {
        // Named by process id; remove_all first clears anything left by an earlier run that had
        // the same id.
        dir_ = fs::temp_directory_path() / ("jpeg_form_test." + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void writePpm(const fs::path& path, const pt::RgbImage& image) {
        // Carries a comment line so the tools are exercised on a header with comments.
        const std::string header = "P6\n# rendered by the raytracer\n" + std::to_string(image.width) + " " +
                                   std::to_string(image.height) + "\n255\n";
        writeFile(path, ppm(header, image.pixels));
    }

    fs::path dir_;
};

TEST_F(CommandLineTools, EncodeFrameWritesTheFramePictureAndNothingElse) {
    writePpm(dir_ / "render.ppm", syntheticPicture());
    const auto result = run(std::string(ENCODE_FRAME_EXE) + " " + quoted(dir_ / "render.ppm") + " " +
                            quoted(dir_ / "frame_00.jpg"));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(readFile(dir_ / "frame_00.jpg"), validFrame());
    // Exactly render.ppm and the output remain, so no temporary file was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2) << "temporary file left";
}

TEST_F(CommandLineTools, EncodeFrameFailureLeavesTheOldOutputAlone) {
    // 1024 x 768 is not frame-sized, so the encoder must fail before replacing frame_00.jpg.
    writePpm(dir_ / "render.ppm", syntheticPicture(1024, 768));
    const Bytes previous = {'o', 'l', 'd'};
    writeFile(dir_ / "frame_00.jpg", previous);
    const auto result = run(std::string(ENCODE_FRAME_EXE) + " " + quoted(dir_ / "render.ppm") + " " +
                            quoted(dir_ / "frame_00.jpg"));
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.output.find("1024 x 768"), std::string::npos) << result.output;
    EXPECT_EQ(readFile(dir_ / "frame_00.jpg"), previous);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2) << "temporary file left";
}

TEST_F(CommandLineTools, CheckJpegFormReportsEachFileAndFailsOnAny) {
    const fs::path good = dir_ / "good.jpg";
    const fs::path bad = dir_ / "bad.jpg";
    writeFile(good, validFrame());
    writeFile(bad, encodeWith({.densityDpi = 72}));

    const auto allGood = run(std::string(CHECK_JPEG_FORM_EXE) + " " + quoted(good));
    EXPECT_EQ(allGood.exitCode, 0);
    EXPECT_EQ(allGood.output, good.string() + ": ok\n");

    const auto mixed = run(std::string(CHECK_JPEG_FORM_EXE) + " " + quoted(good) + " " + quoted(bad));
    // The exit code is 1 when any file fails, and each file gets its own line in argument order.
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_EQ(mixed.output, good.string() + ": ok\n" + bad.string() +
                                ": segment 2 (APP0): JFIF density: expected 100 x 100 dpi, found 72 x 72\n");
}

// The build embeds frame i from frame_ii.jpg, by name; a JPEG named otherwise
// would be left out without a word, so the folder holds exactly those 24, each
// in frame form.
TEST(FramePictures, AreTwentyFourFramesInFrameForm) {
    const fs::path dir = FRAME_PICTURES_DIR;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Lowercased so that .JPG or .JPEG files are counted too and fail the name check.
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".jpg" || extension == ".jpeg")
            names.push_back(entry.path().filename().string());
    }
    // Sorted, because directory iteration order is unspecified.
    std::sort(names.begin(), names.end());

    std::vector<std::string> expected;
    for (int frame = 0; frame < 24; ++frame) {
        char name[16];
        std::snprintf(name, sizeof name, "frame_%02d.jpg", frame);
        expected.push_back(name);
    }
    ASSERT_EQ(names, expected) << "the JPEG files in " << dir << " must be exactly frame_00.jpg ... frame_23.jpg";

    // Checked per file, so one bad frame is named without hiding the others.
    for (const auto& name : names)
        EXPECT_EQ(verdict(pt::checkFrameJpegForm(readFile(dir / name))), "ok") << name;
}

}  // namespace
