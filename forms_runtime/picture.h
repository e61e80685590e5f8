#pragma once

#include <QImage>
#include <QSize>

#include <memory>
#include <span>
#include <string>

namespace forms {

class PictureMemory;

// A decoded picture. Holders own theirs; everyone else holds a shared
// reference to the same object, never a copy of its pixels.
class Picture {
public:
    explicit Picture(QImage image) : image_(std::move(image)) {}
    // Over pixels in `memory`, which it keeps while it lives.
    Picture(QImage image, std::shared_ptr<const PictureMemory> memory)
        : image_(std::move(image)), memory_(std::move(memory))
    {
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    const QImage& image() const { return image_; }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }

private:
    QImage image_;
    std::shared_ptr<const PictureMemory> memory_;
};

using PictureRef = std::shared_ptr<const Picture>;

// Decodes a JPEG stream; on failure returns null and says why in `error`.
PictureRef decodeJpeg(std::span<const unsigned char> jpeg, std::string& error);

// The size in pixels that a JPEG stream's header gives; on failure an empty
// size, and why in `error`.
QSize jpegSize(std::span<const unsigned char> jpeg, std::string& error);

// Decodes a JPEG stream into `image`, which already has the stream's size and
// QImage::Format_RGB32; on failure returns false and says why in `error`.
bool decodeJpegInto(std::span<const unsigned char> jpeg, QImage& image, std::string& error);

// The JPEG stream inside a stored picture: a 32-bit little-endian length
// (JPEG bytes + 8), the tag "lt\0\0", a 32-bit little-endian JPEG byte count
// and the stream, from FF D8 to FF D9 with nothing after it. On a framing
// fault returns an empty span and says what is wrong in `error`.
std::span<const unsigned char> jpegOfStoredPicture(std::span<const unsigned char> stored, std::string& error);

} // namespace forms
