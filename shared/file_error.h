// Why reading or writing a file failed: the one reason the whole-file reader
// and the durable writer give. It names the step that failed and carries the
// system's error number, so a caller picks its message from one value. Like a
// Stop, an empty one (the default) means the step went through, and a
// FileError is true when something failed:
//
//     if (const gmdc::FileError error = gmdc::WriteWholeFile(...))
//         report(std::strerror(error.number()));
#pragma once

#include <cerrno>

namespace gmdc {

class [[nodiscard]] FileError {
  public:
    enum Step : unsigned char {
        kNone,
        kOpen,        // the file could not be opened; for a write, the temporary file beside
                      // the chosen one (or the device written in place) could not be made
        kRead,        // reading failed, or there was no file to read
        kWrite,       // writing, bringing it to the disk or putting it in place failed
        kTooLarge,    // more bytes than the reader's limit
        kOutOfMemory, // the bytes did not fit in memory
    };

    // Nothing failed.
    FileError() = default;
    // STEP failed with the system's error number NUMBER. Where the system gave
    // none (0), a failure still has one: ENOMEM for kOutOfMemory, EFBIG for
    // kTooLarge, EIO for the rest. kNone has none.
    FileError(Step step, int number = 0)
        : step_(step), number_(step == kNone ? 0
                               : number != 0 ? number
                                             : Fallback(step)) {}

    bool ok() const { return step_ == kNone; }
    explicit operator bool() const { return !ok(); }
    Step step() const { return step_; }
    // The system's error number: never 0 for a failure, 0 when nothing failed.
    int number() const { return number_; }

  private:
    static int Fallback(Step step) {
        return step == kOutOfMemory ? ENOMEM : step == kTooLarge ? EFBIG : EIO;
    }

    Step step_ = kNone;
    int number_ = 0;
};

} // namespace gmdc
