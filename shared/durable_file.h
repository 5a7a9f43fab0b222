// Files written whole or not at all: the one way the plug-ins and the host
// tools write a file. What is written goes into a temporary file beside the
// chosen one, created exclusively under a name of a tag, the process id and an
// attempt number (".TAG-PID-N.tmp"), and takes the chosen name only once it is
// complete and on the disk: flushed, synced, given the replaced file's
// permission bits (a new file keeps what the user's umask gave it at creation),
// renamed over the chosen file, and the folder synced (on Windows the move is
// written through instead). On every failure the temporary file is removed and
// the chosen file is left as it was.
//
// A chosen name that is a symbolic link stands for the file it points to, which
// is the one replaced (the link stays). A device, pipe or socket is written to
// directly, as nothing can take its place.
//
// Nothing here keeps state between calls: two writes of the same chosen file
// on two threads each take a name of their own.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "file_error.h"

namespace gmdc {

class DurableFile {
  public:
    // Creates the temporary file beside CHOSEN; when that failed, Stream() is
    // null and Error() says why (step kOpen).
    DurableFile(const char* chosen, const char* tag);
    // A file that was not put in place is closed and removed.
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // Where to write; null before creation succeeded and after Finish().
    std::FILE* Stream() const { return file_; }
    // Writes SIZE bytes at DATA; a failure (kWrite) when not all went.
    FileError Write(const void* data, size_t size);
    // Puts the file in place of the chosen one; a failure when any step did
    // (it, or the first one that failed before): the temporary file is then
    // gone and the chosen file as it was.
    FileError Finish();
    // The first step that failed, none while none has.
    const FileError& Error() const { return error_; }

  private:
    const FileError& Fail(FileError error);

    std::string chosen_;
    std::string temp_;
    std::FILE* file_ = nullptr;
    bool created_ = false;
    bool placed_ = false;
    bool direct_ = false; // a device or pipe, written to in place
    FileError error_;
};

// Flushes FILE, brings it to the disk and closes it, closing it whatever
// failed; a failure is kWrite.
FileError CloseOnDisk(std::FILE* file);

// Writes the file PATH whole through a DurableFile tagged TAG. A failure at
// kOpen means the temporary file could not be made at all (nothing was
// written); any other is kWrite.
FileError WriteWholeFile(const char* path, const void* data, size_t size, const char* tag);

} // namespace gmdc
