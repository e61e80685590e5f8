#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

namespace e2e {

struct FrameMatch {
    int index = -1;         // best frame, or -1 when the screen shows none
    double distance = 1e9;  // mean absolute difference per channel (0..255) to it
    double runnerUp = 1e9;  // the same for the second-best frame
    bool isFrame() const { return index >= 0; }
};

// Tells which of the program's frames a screenshot shows, by comparing it with
// the pictures built into the program, decoded the way the program decodes them.
class FrameMatcher {
public:
    FrameMatcher();

    int count() const { return static_cast<int>(frames_.size()); }
    const QImage& frame(int index) const { return frames_[static_cast<std::size_t>(index)]; }

    FrameMatch identify(const QImage& screen) const;

    // The smallest distance between two different frames; drawn unscaled, the
    // shown frame itself is at distance 0.
    double closestPairDistance() const { return closestPair_; }
    // A screenshot further than this from every frame shows none of them.
    double threshold() const { return threshold_; }

private:
    std::vector<std::uint8_t> sample(const QImage& image) const;

    std::vector<QImage> frames_;
    int width_ = 0, height_ = 0;
    std::vector<std::vector<std::uint8_t>> samples_;
    double closestPair_ = 0;
    double threshold_ = 0;
};

// Steps from frame `from` to frame `to` on the 24-frame loop, in -11..12.
int loopStep(int from, int to);

} // namespace e2e
