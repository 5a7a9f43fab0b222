// make-example OUTPUT: writes the example container (examples/sample.5gd).
#include <cstdio>

#include "container_builder.h"
#include "sample_container.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-example OUTPUT\n");
        return 2;
    }
    if (!gmdc_test::WriteFileBytes(argv[1], gmdc_example::MakeSampleContainer())) {
        std::fprintf(stderr, "make-example: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
