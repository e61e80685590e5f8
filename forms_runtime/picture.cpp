/*
 * Wraps libjpeg to read a JPEG's header size or decode it into a 32-bit QImage, and pulls the JPEG
 * stream out of a stored picture's framing. The three public decoders all go through readJpeg. It
 * turns libjpeg's fatal errors and corrupt-data warnings into a longjmp back to its setjmp, so a
 * failure returns false with its text in the ErrorManager's message buffer. Each caller then
 * copies that text into its error string.
 */
#include "picture.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>

namespace forms {

namespace {

std::uint32_t littleEndian32(const unsigned char* p)
{
    // Bytes 01 02 00 00 give 0x0201, that is 513.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// base must stay the first member: libjpeg hands back only a pointer to it, and onFatalError casts
// that pointer to the whole ErrorManager.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onFatalError(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, manager->message);
    // Leaves libjpeg without returning, which libjpeg requires of error_exit.
    std::longjmp(manager->jump, 1);
}

void onWarning(j_common_ptr info, int level)
{
    // A corrupt-data warning means a damaged stream: treat it as fatal.
    if (level < 0)
        onFatalError(info);
}

// Kept free of objects with destructors, since a libjpeg error longjmps out.
// With no `out` it reads the stream's header alone, for its size; otherwise it
// decodes into `out` as it is, or, when that is null, into a new image of the
// stream's size.
bool readJpeg(std::span<const unsigned char> jpeg, QImage* out, unsigned& width, unsigned& height,
              ErrorManager& errors)
{
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onFatalError;
    errors.base.emit_message = onWarning;
    // setjmp returns nonzero when onFatalError jumps back here; destroying info then frees what
    // libjpeg allocated for it.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    width = info.image_width;
    height = info.image_height;
    if (!out) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    info.out_color_space = JCS_EXT_BGRX; // the byte order of QImage::Format_RGB32 here
    jpeg_start_decompress(&info);
    // A null out asks for a new image, sized from output_width and output_height, which are known
    // only after jpeg_start_decompress.
    if (out->isNull()) {
        *out = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                      QImage::Format_RGB32);
        if (out->isNull()) {
            std::snprintf(errors.message, sizeof errors.message, "no memory for %ux%u pixels", info.output_width,
                          info.output_height);
            jpeg_destroy_decompress(&info);
            return false;
        }
    } else if (static_cast<unsigned>(out->width()) != info.output_width ||
               static_cast<unsigned>(out->height()) != info.output_height) {
        // A given image must match exactly, because the rows are written straight into its
        // scanlines.
        std::snprintf(errors.message, sizeof errors.message, "picture is %ux%u, not the %dx%d made room for",
                      info.output_width, info.output_height, out->width(), out->height());
        jpeg_destroy_decompress(&info);
        return false;
    }
    // One row per call: each scanline of out is handed to libjpeg as its row buffer, so no
    // intermediate copy is made.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out->scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

PictureRef decodeJpeg(std::span<const unsigned char> jpeg, std::string& error)
{
    ErrorManager errors{};
    QImage image;
    unsigned width = 0, height = 0;
    // A default QImage is null, so readJpeg allocates one of the stream's size.
    if (!readJpeg(jpeg, &image, width, height, errors)) {
        error = errors.message;
        return nullptr;
    }
    return std::make_shared<const Picture>(std::move(image));
}

QSize jpegSize(std::span<const unsigned char> jpeg, std::string& error)
{
    ErrorManager errors{};
    unsigned width = 0, height = 0;
    // A null out stops readJpeg after the header, so no pixels are decoded.
    if (!readJpeg(jpeg, nullptr, width, height, errors)) {
        error = errors.message;
        return {};
    }
    return {static_cast<int>(width), static_cast<int>(height)};
}

bool decodeJpegInto(std::span<const unsigned char> jpeg, QImage& image, std::string& error)
{
    ErrorManager errors{};
    unsigned width = 0, height = 0;
    if (!readJpeg(jpeg, &image, width, height, errors)) {
        error = errors.message;
        return false;
    }
    return true;
}

std::span<const unsigned char> jpegOfStoredPicture(std::span<const unsigned char> stored, std::string& error)
{
    // The header has the length at byte 0, the tag at byte 4 and the count at byte 8; the stream
    // begins at byte 12.
    if (stored.size() < 12) {
        error = "stored picture is " + std::to_string(stored.size()) + " bytes, shorter than its 12-byte header";
        return {};
    }
    const std::uint32_t length = littleEndian32(stored.data());
    const std::uint32_t count = littleEndian32(stored.data() + 8);
    const unsigned char* tag = stored.data() + 4;
    if (tag[0] != 'l' || tag[1] != 't' || tag[2] != 0 || tag[3] != 0) {
        error = "stored picture tag is not \"lt\" and two zero bytes";
        return {};
    }
    // Widened to 64 bits so that a count near 2^32 cannot wrap the + 8. Example: a 1000-byte
    // stream needs a length of 1008 and, with the 4-byte length field, 1012 stored bytes.
    if (std::uint64_t{length} != std::uint64_t{count} + 8) {
        error = "picture length " + std::to_string(length) + " is not the JPEG byte count " + std::to_string(count) +
                " + 8";
        return {};
    }
    // stored.size() is at least 12 here, so the subtraction cannot wrap.
    if (stored.size() - 4 != length) {
        error = "picture length " + std::to_string(length) + " does not match the " +
                std::to_string(stored.size() - 4) + " bytes stored after it";
        return {};
    }
    const auto jpeg = stored.subspan(12);
    // At least four bytes, so the FF D8 start and the FF D9 end cannot overlap.
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) {
        error = "JPEG stream does not start with FF D8";
        return {};
    }
    if (jpeg[jpeg.size() - 2] != 0xFF || jpeg[jpeg.size() - 1] != 0xD9) {
        error = "JPEG stream does not end with FF D9";
        return {};
    }
    return jpeg;
}

} // namespace forms
