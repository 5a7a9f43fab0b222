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

#include "file_error.h"
#include "outcome.h"

namespace gmdc {

// The bytes, or why there are none: kOpen (the path could not be opened),
// kRead (no file, or reading it failed), kTooLarge (more bytes than the
// limit) or kOutOfMemory, each with the system's error number.
using WholeFile = Outcome<std::vector<unsigned char>, FileError>;

// The rest of FILE from its current position; FILE stays open. A null FILE
// is kRead.
WholeFile ReadWholeFile(std::FILE* file, size_t limit);

// The file at PATH, opened for reading in binary and closed again.
WholeFile ReadWholeFile(const char* path, size_t limit);

} // namespace gmdc
