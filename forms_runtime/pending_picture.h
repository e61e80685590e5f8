#pragma once

#include "picture.h"

#include <atomic>
#include <memory>
#include <span>
#include <string>

namespace forms {

// A holder's stored picture on its way to being decoded. Whichever thread
// comes to it first decodes it; whoever asks for it while that runs waits
// until it is done, so no one ever sees it half decoded.
class PendingPicture {
public:
    // `image` lies over its share of `memory` and has the stream's size.
    PendingPicture(std::span<const unsigned char> jpeg, QImage image, std::shared_ptr<const PictureMemory> memory);
    PendingPicture(const PendingPicture&) = delete;
    PendingPicture& operator=(const PendingPicture&) = delete;

    // Decodes it on this thread, unless another thread has already begun.
    void decodeUnlessBegun();
    // The decoded picture, once decoded here or by another thread; null when
    // it does not decode, with the reason in `fault`.
    PictureRef await(std::string& fault);

private:
    enum State : int { waiting, decoding, done };

    std::atomic<int> state_{waiting};
    std::span<const unsigned char> jpeg_;
    QImage image_;
    std::shared_ptr<const PictureMemory> memory_;
    // Written by the decoding thread before the state becomes done.
    PictureRef picture_;
    std::string fault_;
};

} // namespace forms
