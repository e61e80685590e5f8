// Checks of what the committed frame pictures show. The two mechanisms stand
// still while the viewpoint turns 15 degrees a frame about an axis parallel
// to the cylinders: frame i is turned 15*(i+1) degrees from frame 23. These
// tests read the pictures the way a viewer would (colours and positions) and
// fail when the frames are out of order, turn the wrong way, or lose a part.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kFrames = 24;
constexpr int kWidth = 1000;
constexpr int kHeight = 600;

// The player may cut off the last column and the last rows, so nothing may be
// drawn there: columns 5..994 and rows 0..582 hold the whole drawing.
constexpr int kFirstDrawnColumn = 5;
constexpr int kLastDrawnColumn = 994;
constexpr int kLastDrawnRow = 582;
// JPEG leaves a little ringing next to bright edges; true drawing is far
// brighter than this.
constexpr int kBlackTolerance = 24;
constexpr int kContentLevel = 40;

struct Rgb {
    int r, g, b;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    Rgb at(int x, int y) const {
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
        return {p[0], p[1], p[2]};
    }
};

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// Decodes a JPEG file to 8-bit RGB; returns the reason on failure.
std::optional<std::string> decodeJpegFile(const std::string& path, Picture& picture) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return "cannot open " + path;

    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return path + ": " + error.message;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    picture.width = static_cast<int>(info.output_width);
    picture.height = static_cast<int>(info.output_height);
    picture.rgb.assign(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &picture.rgb[static_cast<size_t>(info.output_scanline) * static_cast<size_t>(picture.width) * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return std::nullopt;
}

int brightest(Rgb c) { return std::max({c.r, c.g, c.b}); }

// The loop is the only green part. Faces square to the view go pale but keep
// green clearly ahead of red and blue.
bool isLoopGreen(Rgb c) { return c.g >= 80 && c.g >= c.r + 20 && c.g >= c.b + 20; }

bool isNearWhite(Rgb c) { return std::min({c.r, c.g, c.b}) >= 230; }

// Red and orange pistons: saturated, red-led, hue below 40 degrees. Yellow
// parts sit near 55 degrees, so shading and JPEG noise cannot cross over.
bool isPistonColour(Rgb c) {
    if (c.r < 90 || c.r < c.g || c.r < c.b) return false;
    const int low = std::min(c.g, c.b);
    if (c.r - low < 0.6 * c.r) return false;
    const double hue = 60.0 * (c.g - c.b) / (c.r - low);
    return hue <= 40.0;
}

struct FrameMeasures {
    int brightestOutsideDrawing = 0;
    int firstColumn = kWidth, lastColumn = -1;
    int firstRow = kHeight, lastRow = -1;
    int widestEmptyBand = 0;  // empty rows between the top and bottom of the drawing
    double contentRowMean = 0;
    long loopPixels = 0;
    double loopRowMean = 0;
    long nearWhitePixels = 0;
    long pistonPixels = 0;
    std::array<int, kWidth> pistonPixelsInColumn{};

    int extent() const { return lastRow - firstRow; }
    double loopOffset() const { return loopRowMean - contentRowMean; }
};

FrameMeasures measure(const Picture& picture) {
    FrameMeasures m;
    std::vector<int> contentInRow(kHeight, 0);
    double contentRows = 0, loopRows = 0;
    long contentPixels = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = picture.at(x, y);
            if (x < kFirstDrawnColumn || x > kLastDrawnColumn || y > kLastDrawnRow)
                m.brightestOutsideDrawing = std::max(m.brightestOutsideDrawing, brightest(c));
            if (brightest(c) > kContentLevel) {
                ++contentInRow[y];
                ++contentPixels;
                contentRows += y;
                m.firstColumn = std::min(m.firstColumn, x);
                m.lastColumn = std::max(m.lastColumn, x);
                m.firstRow = std::min(m.firstRow, y);
                m.lastRow = std::max(m.lastRow, y);
            }
            if (isLoopGreen(c)) {
                ++m.loopPixels;
                loopRows += y;
            }
            if (isNearWhite(c)) ++m.nearWhitePixels;
            if (isPistonColour(c)) {
                ++m.pistonPixels;
                ++m.pistonPixelsInColumn[x];
            }
        }
    }
    if (contentPixels > 0) m.contentRowMean = contentRows / static_cast<double>(contentPixels);
    if (m.loopPixels > 0) m.loopRowMean = loopRows / static_cast<double>(m.loopPixels);
    int run = 0;
    for (int y = m.firstRow; y <= m.lastRow; ++y) {
        run = contentInRow[y] == 0 ? run + 1 : 0;
        m.widestEmptyBand = std::max(m.widestEmptyBand, run);
    }
    return m;
}

std::string framePath(int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%02d.jpg", frame);
    return std::string(FRAME_PICTURES_DIR) + name;
}

class FrameContent : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        frames_ = new std::vector<FrameMeasures>();
        loadError_ = new std::string();
        for (int frame = 0; frame < kFrames; ++frame) {
            Picture picture;
            if (auto problem = decodeJpegFile(framePath(frame), picture)) {
                *loadError_ = *problem;
                return;
            }
            if (picture.width != kWidth || picture.height != kHeight) {
                *loadError_ = framePath(frame) + " is " + std::to_string(picture.width) + " x " +
                              std::to_string(picture.height) + ", not 1000 x 600";
                return;
            }
            frames_->push_back(measure(picture));
        }
    }

    static void TearDownTestSuite() {
        delete frames_;
        delete loadError_;
        frames_ = nullptr;
        loadError_ = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(loadError_->empty()) << *loadError_; }

    static const FrameMeasures& frame(int i) { return (*frames_)[static_cast<size_t>(i)]; }

private:
    static std::vector<FrameMeasures>* frames_;
    static std::string* loadError_;
};

std::vector<FrameMeasures>* FrameContent::frames_ = nullptr;
std::string* FrameContent::loadError_ = nullptr;

constexpr std::array<int, 4> kQuarterTurns = {5, 11, 17, 23};  // 90, 180, 270 and 0 degrees

bool isQuarterTurn(int frame) {
    return std::find(kQuarterTurns.begin(), kQuarterTurns.end(), frame) != kQuarterTurns.end();
}

TEST_F(FrameContent, DrawingStaysInsideTheAreaThePlayerAlwaysShows) {
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const FrameMeasures& m = frame(i);
        EXPECT_LE(m.brightestOutsideDrawing, kBlackTolerance);
        // The twin engine's crosshead pins stand near both ends of the picture.
        EXPECT_LE(m.firstColumn, 20);
        EXPECT_GE(m.lastColumn, kWidth - 21);
    }
}

TEST_F(FrameContent, LoopEngineIsAboveWhileTheViewIsWithin75DegreesOfFrame23) {
    enum class Place { Above, Level, Below };
    constexpr Place A = Place::Above, L = Place::Level, B = Place::Below;
    //                                   0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21 22 23
    constexpr std::array<Place, kFrames> kLoop = {A, A, A, A, A, L, B, B, B, B, B, B, B, B, B, B, B, L, A, A, A, A, A, A};
    // Rows between the loop's centre and the centre of the whole drawing; a
    // quarter-turn view along the cranks puts them level.
    constexpr double kClearlyApart = 25;
    constexpr double kLevel = 10;
    constexpr long kEnoughLoop = 500;

    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const FrameMeasures& m = frame(i);
        const double offset = m.loopOffset();  // negative: loop above the middle
        switch (kLoop[static_cast<size_t>(i)]) {
        case Place::Above:
            ASSERT_GE(m.loopPixels, kEnoughLoop);
            EXPECT_LT(offset, -kClearlyApart);
            break;
        case Place::Below:
            ASSERT_GE(m.loopPixels, kEnoughLoop);
            EXPECT_GT(offset, kClearlyApart);
            break;
        case Place::Level:
            if (m.loopPixels >= kEnoughLoop) {
                EXPECT_LT(std::abs(offset), kLevel);
            }
            break;
        }
    }
}

TEST_F(FrameContent, MechanismsStandFarthestApartUprightAndOverlapSeenAlongTheCranks) {
    for (const int upright : {23, 11}) {
        SCOPED_TRACE("upright frame " + std::to_string(upright));
        // One above the other, with black between them.
        EXPECT_GE(frame(upright).widestEmptyBand, 100);
        for (int i = 0; i < kFrames; ++i) {
            if (i == 23 || i == 11) continue;
            EXPECT_GT(frame(upright).extent(), frame(i).extent()) << "frame " << i;
        }
    }
    for (const int alongCranks : {5, 17}) {
        SCOPED_TRACE("along-the-cranks frame " + std::to_string(alongCranks));
        EXPECT_EQ(frame(alongCranks).widestEmptyBand, 0);
        for (int i = 0; i < kFrames; ++i) {
            if (i == 5 || i == 17) continue;
            EXPECT_LT(frame(alongCranks).extent(), frame(i).extent()) << "frame " << i;
        }
    }
}

TEST_F(FrameContent, FacesSquareToTheViewGoAlmostWhiteOnlyAtTheQuarterTurns) {
    long leastAtQuarter = -1;
    for (const int q : kQuarterTurns) {
        SCOPED_TRACE("quarter-turn frame " + std::to_string(q));
        EXPECT_GE(frame(q).nearWhitePixels, 2000);
        leastAtQuarter = leastAtQuarter < 0 ? frame(q).nearWhitePixels : std::min(leastAtQuarter, frame(q).nearWhitePixels);
    }
    for (int i = 0; i < kFrames; ++i) {
        if (isQuarterTurn(i)) continue;
        EXPECT_LT(frame(i).nearWhitePixels * 10, leastAtQuarter) << "frame " << i;
    }
}

// The one check that tells the turn's direction apart: the cylinders are cut
// open on the side seen at 90 degrees (frame 5), so the pistons show from
// 330 through 210 degrees (frames 21..13, barely at both ends) and the ported
// walls hide them from 225 through 315 degrees (frames 14..20).
TEST_F(FrameContent, PistonsShowOnlyFromTheOpenSideOfTheCylinders) {
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const bool closedSide = i >= 14 && i <= 20;
        if (closedSide) {
            EXPECT_LE(frame(i).pistonPixels, 50);
        } else {
            EXPECT_GE(frame(i).pistonPixels, 800);
        }
    }
}

// The view turns about an axis parallel to the cylinders and nothing moves,
// so every piston keeps its columns: wherever a piston shows, it shows within
// the columns it fills in frame 23.
TEST_F(FrameContent, PistonsKeepTheirPlaceAlongTheCylinders) {
    std::array<bool, kWidth> pistonColumn{};
    for (int x = 0; x < kWidth; ++x) {
        if (frame(23).pistonPixelsInColumn[static_cast<size_t>(x)] < 2) continue;
        for (int near = std::max(0, x - 3); near <= std::min(kWidth - 1, x + 3); ++near)
            pistonColumn[static_cast<size_t>(near)] = true;
    }
    for (int i = 0; i < kFrames; ++i) {
        long elsewhere = 0;
        for (int x = 0; x < kWidth; ++x)
            if (!pistonColumn[static_cast<size_t>(x)]) elsewhere += frame(i).pistonPixelsInColumn[static_cast<size_t>(x)];
        EXPECT_LE(elsewhere, 20) << "frame " << i << ": piston pixels outside the pistons' columns";
    }
}

}  // namespace
