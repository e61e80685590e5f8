// Turns one rendered frame (binary PPM) into a frame picture for the player.

#include <cstdio>
#include <exception>

#include "frame_encoder.h"
#include "jpeg_form.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: encode_frame INPUT.ppm OUTPUT.jpg\n");
        return 2;
    }
    const char* input = argv[1];
    const char* output = argv[2];
    try {
        const auto image = picture_tools::readPpmFile(input);
        const auto jpeg = picture_tools::encodeFrameJpeg(image);
        // A different libjpeg build could change the bytes; refuse to write a
        // picture the player's checks would reject.
        if (const auto problem = picture_tools::checkFrameJpegForm(jpeg)) {
            std::fprintf(stderr, "encode_frame: %s: encoded picture is not in frame form: %s\n", input,
                         problem->c_str());
            return 1;
        }
        picture_tools::writeFileAtomically(output, jpeg);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "encode_frame: %s: %s\n", input, e.what());
        return 1;
    }
    return 0;
}
