#include "picture_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace forms {

namespace {
constexpr std::size_t hugePage = std::size_t{2} << 20;
}

PictureMemory::PictureMemory(std::size_t bytes)
{
    // Aligned to a huge page, so that every whole 2 MB of the block can be one.
    void* block = nullptr;
    if (posix_memalign(&block, hugePage, bytes == 0 ? 1 : bytes) != 0)
        throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(block);
    // Only a hint: "never", or a kernel without huge pages, leaves 4 KB pages.
    madvise(block, bytes, MADV_HUGEPAGE);
}

PictureMemory::~PictureMemory()
{
    std::free(data_);
}

} // namespace forms
