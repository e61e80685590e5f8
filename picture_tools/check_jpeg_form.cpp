// Reports, for each file, whether it is a frame picture in the exact form the
// player expects, or the first difference found.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jpeg_form.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: check_jpeg_form FILE...\n");
        return 2;
    }
    bool allOk = true;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                               std::istreambuf_iterator<char>()};
        std::string verdict = "ok";
        if (!in.is_open() || in.bad())
            verdict = "cannot read file";
        else if (const auto problem = picture_tools::checkFrameJpegForm(bytes))
            verdict = *problem;
        if (verdict != "ok")
            allOk = false;
        std::printf("%s: %s\n", argv[i], verdict.c_str());
    }
    return allOk ? 0 : 1;
}
