/*
 * Reads binary PPM renders into an RgbImage, turns the image into JPEG bytes through libjpeg, and
 * writes files by way of a temporary file and a rename. parsePpm walks the header with
 * PpmHeaderReader, whose final position marks where the pixel bytes begin, and demands that
 * exactly width × height × 3 bytes follow. encodeJpeg validates the image, hands it to compress,
 * and then does all the cleanup. compress only fills a CompressJob, so a libjpeg error, which
 * arrives by longjmp, unwinds nothing, and encodeJpeg can still destroy the libjpeg state and free
 * the output buffer. encodeFrameJpeg adds the fixed frame size on top of encodeJpeg's default
 * settings.
 */
#include "frame_encoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

// jpeglib.h relies on size_t and FILE being declared first.
#include <jpeglib.h>

namespace picture_tools {

namespace {

// Space, tab, line feed, vertical tab, form feed and carriage return all separate header fields.
bool isPpmSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A cursor over the header bytes. Each method moves pos_ past what it accepted and throws
// std::runtime_error at the first mismatch, so after a successful run position() is the offset of
// the first pixel byte.
class PpmHeaderReader {
public:
    explicit PpmHeaderReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    size_t position() const { return pos_; }

    // P3 is tested first only to give a clearer message. Any other start, including data shorter
    // than two bytes, fails the second test.
    void expectMagic() {
        if (bytes_.size() >= 2 && bytes_[0] == 'P' && bytes_[1] == '3')
            throw std::runtime_error("plain (ASCII) PPM 'P3' is not supported, expected binary 'P6'");
        if (bytes_.size() < 2 || bytes_[0] != 'P' || bytes_[1] != '6')
            throw std::runtime_error("not a binary PPM: expected magic 'P6'");
        pos_ = 2;
    }

    // Skips whitespace and comments, then reads decimal digits up to the first non-digit, which it
    // leaves unconsumed. The value is checked after every digit, so it cannot overflow long:
    // "1000000" passes and "1000001" throws. A sign or any other character where a digit should
    // start gives the "missing" error.
    long readNumber(const char* what) {
        skipSpaceAndComments();
        if (pos_ >= bytes_.size() || bytes_[pos_] < '0' || bytes_[pos_] > '9')
            throw std::runtime_error(std::string("PPM header: missing ") + what);
        long value = 0;
        while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
            value = value * 10 + (bytes_[pos_] - '0');
            if (value > 1'000'000)
                throw std::runtime_error(std::string("PPM header: ") + what + " is out of range");
            ++pos_;
        }
        return value;
    }

    // Exactly one whitespace byte separates maxval from the pixels; skipping
    // more would swallow pixel bytes that happen to look like whitespace.
    void expectSingleSpaceBeforePixels() {
        if (pos_ >= bytes_.size() || !isPpmSpace(bytes_[pos_]))
            throw std::runtime_error("PPM header: expected whitespace after maxval");
        ++pos_;
    }

private:
    // A comment runs from '#' up to, but not including, the next LF or CR. The next pass of the
    // loop then skips that line end as whitespace.
    void skipSpaceAndComments() {
        while (pos_ < bytes_.size()) {
            if (isPpmSpace(bytes_[pos_])) {
                ++pos_;
            } else if (bytes_[pos_] == '#') {
                while (pos_ < bytes_.size() && bytes_[pos_] != '\n' && bytes_[pos_] != '\r')
                    ++pos_;
            } else {
                break;
            }
        }
    }

    std::span<const unsigned char> bytes_;
    size_t pos_ = 0;
};

// Extends libjpeg's error manager with the jump target for compress and with room for the
// formatted message, which encodeJpeg reads after a failed run.
struct ErrorManager {
    jpeg_error_mgr pub;  // first, so libjpeg's pointer can be cast back
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default error_exit, which would end the process. It formats the message into
// ErrorManager::message and jumps back to the setjmp in compress.
[[noreturn]] void jumpOnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Everything compress touches lives here, outside the function that longjmps, so encodeJpeg can
// clean up after both success and failure. libjpeg's memory destination fills output and
// outputSize.
struct CompressJob {
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    unsigned char* output = nullptr;  // malloc'ed by libjpeg
    unsigned long outputSize = 0;
};

// libjpeg reports errors by longjmp, so this function must not own anything
// with a destructor; the caller owns all state through `job`.
bool compress(CompressJob& job, const RgbImage& image, const JpegEncodeSettings& settings) {
    job.cinfo.err = jpeg_std_error(&job.err.pub);
    job.err.pub.error_exit = jumpOnError;
    // setjmp returns 0 on the direct call and nonzero when jumpOnError jumps back. Any libjpeg
    // error below, including one in jpeg_create_compress, therefore makes compress return false.
    if (setjmp(job.err.jump))
        return false;

    jpeg_create_compress(&job.cinfo);
    jpeg_mem_dest(&job.cinfo, &job.output, &job.outputSize);

    jpeg_compress_struct& c = job.cinfo;
    c.image_width = static_cast<JDIMENSION>(image.width);
    c.image_height = static_cast<JDIMENSION>(image.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the input description must be set before it.
    // Every setting after it overrides a default it chose.
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_YCbCr);
    // TRUE forces baseline, which limits every quantisation value to 1..255 so that 8-bit DQT
    // tables result.
    jpeg_set_quality(&c, settings.quality, TRUE);

    // Pinned rather than trusted to defaults so the bytes stay reproducible
    // if a libjpeg build changes its defaults.
    c.optimize_coding = settings.optimizeHuffman ? TRUE : FALSE;
    c.arith_code = FALSE;
    c.dct_method = JDCT_ISLOW;
    c.smoothing_factor = 0;
    c.restart_interval = 0;
    c.restart_in_rows = 0;
    c.write_JFIF_header = TRUE;
    c.JFIF_major_version = 1;
    c.JFIF_minor_version = static_cast<UINT8>(settings.jfifMinorVersion);
    c.density_unit = 1;  // dots per inch
    c.X_density = static_cast<UINT16>(settings.densityDpi);
    c.Y_density = static_cast<UINT16>(settings.densityDpi);
    c.write_Adobe_marker = FALSE;

    // Y at 2x2 against Cb and Cr at 1x1 halves the chroma resolution in both directions; 1x1 for
    // all three components keeps full chroma.
    const int lumaSampling = settings.subsampleChroma ? 2 : 1;
    c.comp_info[0].h_samp_factor = lumaSampling;
    c.comp_info[0].v_samp_factor = lumaSampling;
    for (int i = 1; i < 3; ++i) {
        c.comp_info[i].h_samp_factor = 1;
        c.comp_info[i].v_samp_factor = 1;
    }
    if (settings.progressive)
        jpeg_simple_progression(&c);

    jpeg_start_compress(&c, TRUE);
    // Writes one row per call, and next_scanline advances by the rows libjpeg accepted. Row r
    // starts r × width × 3 bytes in; for example, row 2 of a 1000-wide picture starts at byte
    // 6000.
    while (c.next_scanline < c.image_height) {
        // libjpeg's API is not const-correct; it only reads the rows.
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data()) +
                       static_cast<size_t>(c.next_scanline) * static_cast<size_t>(image.width) * 3;
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Flushes the remaining data and the end marker into the memory destination. Only after this
    // call are job.output and job.outputSize complete.
    jpeg_finish_compress(&c);
    return true;
}

}  // namespace

// The whole header is parsed before any value is checked, so a malformed header reports its own
// error ahead of an empty size or a wrong maxval. The file must hold exactly width × height × 3
// bytes after the header; for 1000 x 600 that is 1,800,000, and both fewer and more bytes throw.
RgbImage parsePpm(std::span<const unsigned char> bytes) {
    PpmHeaderReader reader(bytes);
    reader.expectMagic();
    RgbImage image;
    const long width = reader.readNumber("width");
    const long height = reader.readNumber("height");
    const long maxval = reader.readNumber("maxval");
    reader.expectSingleSpaceBeforePixels();
    if (width == 0 || height == 0)
        throw std::runtime_error("PPM header: picture is empty");
    if (maxval != 255)
        throw std::runtime_error("PPM maxval " + std::to_string(maxval) + " is not supported, expected 255");

    const size_t pixelBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // This subtraction cannot wrap, because the reader never moves past the end of bytes.
    const size_t available = bytes.size() - reader.position();
    if (available < pixelBytes)
        throw std::runtime_error("PPM pixel data is truncated: expected " + std::to_string(pixelBytes) +
                                 " bytes, found " + std::to_string(available));
    if (available > pixelBytes)
        throw std::runtime_error("PPM has " + std::to_string(available - pixelBytes) +
                                 " unexpected bytes after the pixel data");

    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    const auto pixels = bytes.subspan(reader.position());
    image.pixels.assign(pixels.begin(), pixels.end());
    return image;
}

// Reads the whole file into memory. Open and read failures throw here, so parsePpm deals only with
// the content.
RgbImage readPpmFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open for reading");
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
    if (in.bad())
        throw std::runtime_error("read error");
    return parsePpm(bytes);
}

// Rejects sizes libjpeg cannot take, and buffers that do not match width × height × 3, before any
// libjpeg state exists, so these throws need no cleanup.
std::vector<unsigned char> encodeJpeg(const RgbImage& image, const JpegEncodeSettings& settings) {
    if (image.width <= 0 || image.height <= 0 || image.width > JPEG_MAX_DIMENSION ||
        image.height > JPEG_MAX_DIMENSION)
        throw std::runtime_error("cannot encode a " + std::to_string(image.width) + " x " +
                                 std::to_string(image.height) + " picture");
    if (image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3)
        throw std::runtime_error("pixel buffer size does not match the picture size");

    CompressJob job;
    const bool ok = compress(job, image, settings);
    // Runs after both outcomes, because after a longjmp the compress object can still hold memory
    // that libjpeg allocated.
    jpeg_destroy_compress(&job.cinfo);
    std::vector<unsigned char> result;
    if (ok)
        result.assign(job.output, job.output + job.outputSize);
    // Released whether or not compression succeeded; std::free of a null pointer does nothing.
    std::free(job.output);
    if (!ok)
        throw std::runtime_error(std::string("libjpeg: ") + job.err.message);
    return result;
}

// Only the size is checked here; every encoder setting stays at its JpegEncodeSettings default.
std::vector<unsigned char> encodeFrameJpeg(const RgbImage& image) {
    if (image.width != kFrameWidth || image.height != kFrameHeight)
        throw std::runtime_error("picture is " + std::to_string(image.width) + " x " +
                                 std::to_string(image.height) + ", frame pictures must be " +
                                 std::to_string(kFrameWidth) + " x " + std::to_string(kFrameHeight));
    return encodeJpeg(image);
}

// The temporary name is the target plus ".tmp." and the process id. The file therefore sits in the
// same directory, and the rename stays within one file system, while two processes writing the
// same target each get their own temporary.
void writeFileAtomically(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
    std::filesystem::path temp = path;
    temp += ".tmp." + std::to_string(::getpid());

    // Removes the temporary, ignoring any error from doing so, then throws. It is called only once
    // the temporary exists.
    auto fail = [&](const std::string& what) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw std::runtime_error(what);
    };

    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot create " + temp.string());
    // The && chain stops at the first failure. fflush empties the C buffer and fsync asks the
    // system to store the data, both before the name changes.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                         std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    // fclose runs even when writing failed, so the handle is closed on every path, and a failing
    // close also counts as a write failure.
    if (std::fclose(file) != 0 || !written)
        fail("cannot write " + temp.string());

    std::error_code error;
    // std::filesystem::rename replaces an existing target.
    std::filesystem::rename(temp, path, error);
    if (error)
        fail("cannot rename " + temp.string() + " to " + path.string() + ": " + error.message());
}

}  // namespace picture_tools
