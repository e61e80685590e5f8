/*
 * Identifies which stored frame a screenshot shows. The constructor decodes every frame the
 * program carries and limits the compared area to the smallest frame. It then samples each frame
 * on a sparse grid and sets a match threshold from how alike the two closest frames are.
 * identify() samples a screenshot the same way and picks the frame with the smallest mean
 * per-channel difference. It accepts that frame only under the threshold, and also reports the
 * runner-up distance.
 */
#include "frame_matcher.h"

#include "picture.h"
#include "stored_pictures.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace e2e {

namespace {

// Every second pixel both ways: dense enough to see a thin moving part, cheap
// enough to identify a screenshot in a few milliseconds.
constexpr int gridStep = 2;

// Mean absolute difference per byte, from 0 to 255. Both vectors must have the same length, which
// sample() ensures by using the same grid for every image. Empty input gives 1e9, which matches
// nothing.
double meanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    // Blocks short enough for a 32-bit sum, in a form the compiler turns into
    // vector code: a screenshot is matched against all frames in a few ms.
    std::uint64_t sum = 0;
    // 65536 bytes at most 255 each sum to under 2^32, so the 32-bit partial sum cannot overflow.
    constexpr std::size_t block = 1 << 16;
    for (std::size_t start = 0; start < a.size(); start += block) {
        const std::size_t end = std::min(a.size(), start + block);
        std::uint32_t part = 0;
        for (std::size_t i = start; i < end; ++i)
            part += static_cast<std::uint32_t>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
        sum += part;
    }
    return a.empty() ? 1e9 : static_cast<double>(sum) / static_cast<double>(a.size());
}

} // namespace

int loopStep(int from, int to)
{
    // Signed shortest step around a 24-frame loop, from -11 to 12. From 22 to 1, (1 - 22) % 24 +
    // 24 gives 3, so the step is 3. From 1 to 22 the forward count is 21, which gives -3.
    const int forward = ((to - from) % 24 + 24) % 24;
    return forward > 12 ? forward - 24 : forward;
}

FrameMatcher::FrameMatcher()
{
    for (std::size_t i = 0; i < frame_picture_count; ++i) {
        std::string error;
        const auto jpeg = forms::jpegOfStoredPicture(storedFramePicture(i), error);
        const forms::PictureRef picture = jpeg.empty() ? nullptr : forms::decodeJpeg(jpeg, error);
        // Construction aborts on an empty or undecodable frame, since identify needs every frame.
        if (!picture)
            throw std::runtime_error("stored frame " + std::to_string(i) + " does not decode: " + error);
        frames_.push_back(picture->image());
    }
    if (frames_.empty())
        throw std::runtime_error("the program carries no frames");
    // The smallest width and height keep every sample inside every frame and give all samples the
    // same length.
    width_ = frames_[0].width();
    height_ = frames_[0].height();
    for (const QImage& frame : frames_) {
        width_ = std::min(width_, frame.width());
        height_ = std::min(height_, frame.height());
    }
    for (const QImage& frame : frames_)
        samples_.push_back(sample(frame));
    closestPair_ = 1e9;
    for (std::size_t a = 0; a < samples_.size(); ++a)
        for (std::size_t b = a + 1; b < samples_.size(); ++b)
            closestPair_ = std::min(closestPair_, meanDifference(samples_[a], samples_[b]));
    // If the two most alike frames differ by 5 on average, the threshold is 2. The cap of 4
    // applies once the closest frames differ by 10 or more.
    threshold_ = std::min(4.0, 0.4 * closestPair_);
}

std::vector<std::uint8_t> FrameMatcher::sample(const QImage& image) const
{
    std::vector<std::uint8_t> values;
    values.reserve(static_cast<std::size_t>((width_ / gridStep + 1) * (height_ / gridStep + 1) * 3));
    for (int y = 0; y < height_; y += gridStep) {
        // Reads pixels as QRgb words, so the image must have 32 bits per pixel; identify converts
        // screenshots to RGB32 first.
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width_; x += gridStep) {
            values.push_back(static_cast<std::uint8_t>(qRed(row[x])));
            values.push_back(static_cast<std::uint8_t>(qGreen(row[x])));
            values.push_back(static_cast<std::uint8_t>(qBlue(row[x])));
        }
    }
    return values;
}

FrameMatch FrameMatcher::identify(const QImage& screen) const
{
    FrameMatch match;
    // A null or too small grab returns the default FrameMatch.
    if (screen.isNull() || screen.width() < width_ || screen.height() < height_)
        return match;
    const QImage pixels = screen.format() == QImage::Format_RGB32 ? screen : screen.convertToFormat(QImage::Format_RGB32);
    const std::vector<std::uint8_t> shown = sample(pixels);
    int best = -1;
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        const double distance = meanDifference(shown, samples_[i]);
        // Tracks the best and second-best distances in one pass, starting from FrameMatch's
        // defaults.
        if (distance < match.distance) {
            match.runnerUp = match.distance;
            match.distance = distance;
            best = static_cast<int>(i);
        } else if (distance < match.runnerUp) {
            match.runnerUp = distance;
        }
    }
    // Above the threshold, the distances are still reported, but index keeps its default, so the
    // screen counts as no frame.
    if (match.distance <= threshold_)
        match.index = best;
    return match;
}

} // namespace e2e
