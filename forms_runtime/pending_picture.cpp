/*
 * Decodes a stored JPEG once, on whichever thread claims the state first; await claims it too if
 * no one has, then blocks on the atomic state until it reads done and returns the picture or the
 * fault.
 */
#include "pending_picture.h"

namespace forms {

PendingPicture::PendingPicture(std::span<const unsigned char> jpeg, QImage image,
                               std::shared_ptr<const PictureMemory> memory)
    : jpeg_(jpeg), image_(std::move(image)), memory_(std::move(memory))
{
}

void PendingPicture::decodeUnlessBegun()
{
    int expected = waiting;
    if (!state_.compare_exchange_strong(expected, decoding))
        return;
    std::string error;
    if (decodeJpegInto(jpeg_, image_, error))
        picture_ = std::make_shared<const Picture>(std::move(image_), std::move(memory_));
    else
        fault_ = "JPEG stream does not decode: " + error;
    // Stored only after picture_ or fault_ is written, so a thread that reads done also sees them.
    state_.store(done);
    state_.notify_all();
}

PictureRef PendingPicture::await(std::string& fault)
{
    decodeUnlessBegun();
    for (int state; (state = state_.load()) != done;)
        state_.wait(state);
    fault = fault_;
    return picture_;
}

} // namespace forms
