// Files read whole: the one way the plug-ins and the host tools take a file
// into memory. The rest of an open file, or the file at a path, goes into a
// byte vector, refused once it holds more than a limit the caller sets, so an
// endless source such as a device is not read forever. A regular file is
// measured first, so it is read in one piece and one allocation; anything else
// is read in chunks until it ends.
//
// Running out of memory is a result like any other: nothing here throws.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

namespace gmdc {

enum class WholeFileProblem {
    kNone,
    kCannotOpen,  // the path could not be opened (error says why)
    kCannotRead,  // no file, or reading it failed
    kTooLarge,    // more bytes than the limit
    kOutOfMemory, // the bytes did not fit in memory
};

struct WholeFile {
    std::vector<unsigned char> bytes; // empty unless problem is kNone
    WholeFileProblem problem = WholeFileProblem::kNone;
    int error = 0; // the system's error number for kCannotOpen, else 0

    bool ok() const { return problem == WholeFileProblem::kNone; }
};

// The rest of FILE from its current position; FILE stays open. A null FILE
// is kCannotRead.
WholeFile ReadWholeFile(std::FILE* file, size_t limit);

// The file at PATH, opened for reading in binary and closed again.
WholeFile ReadWholeFile(const char* path, size_t limit);

} // namespace gmdc
