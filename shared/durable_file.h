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

namespace gmdc {

class DurableFile {
  public:
    // Creates the temporary file beside CHOSEN; Stream() is null when that
    // failed (Error() says why).
    DurableFile(const char* chosen, const char* tag);
    // A file that was not put in place is closed and removed.
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // Where to write; null before creation succeeded and after Finish().
    std::FILE* Stream() const { return file_; }
    // Writes SIZE bytes at DATA; false (with Error() set) when not all went.
    bool Write(const void* data, size_t size);
    // Puts the file in place of the chosen one. False when any step failed:
    // the temporary file is then gone and the chosen file as it was.
    bool Finish();
    // The system's error number of the first step that failed (EIO where the
    // system gave none), 0 while none has.
    int Error() const { return error_; }

  private:
    void Fail(int error);

    std::string chosen_;
    std::string temp_;
    std::FILE* file_ = nullptr;
    bool created_ = false;
    bool placed_ = false;
    bool direct_ = false; // a device or pipe, written to in place
    int error_ = 0;
};

// Flushes FILE, brings it to the disk and closes it, closing it whatever
// failed. Returns 0 or the system's error number (EIO where it gave none).
int CloseOnDisk(std::FILE* file);

// Writes the file PATH whole through a DurableFile tagged TAG. Returns 0, or
// the error number; *created (when given) tells whether the temporary file
// could be made at all.
int WriteWholeFile(const char* path, const void* data, size_t size, const char* tag,
                   bool* created = nullptr);

} // namespace gmdc
