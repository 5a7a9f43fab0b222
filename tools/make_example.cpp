// make-example OUTPUT: writes the example container (examples/sample.5gd).
#include <cstdio>
#include <cstring>
#include <vector>

#include "durable_file.h"
#include "sample_container.h"

int main(int argc, char** argv) {
    // An option is never taken for the name of the file to write.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: make-example OUTPUT\nwrites the example container to OUTPUT\n");
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: make-example OUTPUT\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = gmdc_example::MakeSampleContainer();
    if (const gmdc::FileError error =
            gmdc::WriteWholeFile(argv[1], bytes.data(), bytes.size(), "make-example")) {
        std::fprintf(stderr, "make-example: cannot write %s: %s\n", argv[1],
                     std::strerror(error.number()));
        return 1;
    }
    return 0;
}
