#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The frame pictures as the build embeds them, in frame order: each blob is one
// stored picture (length, tag, JPEG byte count, JPEG stream).
struct StoredPictureBlob {
    const unsigned char* data;
    std::uint64_t size;
};

extern "C" const StoredPictureBlob frame_picture_blobs[];
extern "C" const std::uint64_t frame_picture_count;

inline std::span<const unsigned char> storedFramePicture(std::size_t frame)
{
    return {frame_picture_blobs[frame].data, static_cast<std::size_t>(frame_picture_blobs[frame].size)};
}
