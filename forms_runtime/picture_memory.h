#pragma once

#include <cstddef>

namespace forms {

// One block for the pixels of many pictures. Its first touch is paid in page
// faults, which on 4 KB pages cost more than decoding into them, so the block
// asks for transparent huge pages; where the system gives none, it is made of
// ordinary pages and works the same.
class PictureMemory {
public:
    // Throws std::bad_alloc when the system has no room for `bytes`.
    explicit PictureMemory(std::size_t bytes);
    ~PictureMemory();
    PictureMemory(const PictureMemory&) = delete;
    PictureMemory& operator=(const PictureMemory&) = delete;

    unsigned char* data() const { return data_; }

private:
    unsigned char* data_ = nullptr;
};

} // namespace forms
