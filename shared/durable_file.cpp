#include "durable_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include "windows_system.h"
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace gmdc {
namespace {

// Names already taken (by another thread, process or an older crash) are
// skipped; a folder with this many of ours is not worth trying further.
constexpr int kTempNameAttempts = 1000;

#if defined(_WIN32)
unsigned CurrentProcessId() {
    return static_cast<unsigned>(_getpid());
}
int OpenExclusive(const char* path) {
    return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
std::FILE* StreamOf(int fd) {
    return _fdopen(fd, "wb");
}
void CloseDescriptor(int fd) {
    _close(fd);
}
// The file a chosen name stands for; Windows links are not followed.
std::string FileNamed(const char* chosen) {
    return chosen;
}
bool IsSpecialFile(const std::string&) {
    return false;
}
// Windows keeps no permission bits of the kind a replaced file could pass on.
void TakeModeOf(const char*, std::FILE*) {}
bool ReachesTheDisk(std::FILE* file) {
    const intptr_t handle = _get_osfhandle(_fileno(file));
    return handle != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}
bool PutInPlace(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
#else
unsigned CurrentProcessId() {
    return static_cast<unsigned>(getpid());
}
// A chosen name that is a symbolic link stands for the file it points to:
// that file is replaced and the link stays. A link that points nowhere is
// replaced itself.
std::string FileNamed(const char* chosen) {
    struct stat link;
    if (lstat(chosen, &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* target = realpath(chosen, nullptr)) {
            std::string resolved = target;
            std::free(target);
            return resolved;
        }
    }
    return chosen;
}
// A device, pipe or socket cannot be replaced by a file (a rename would put a
// plain file in place of /dev/stdout); it is written to directly.
bool IsSpecialFile(const std::string& path) {
    struct stat existing;
    return stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
           !S_ISDIR(existing.st_mode);
}
// Created as any file of the user's: the umask takes its bits off 0666.
int OpenExclusive(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
std::FILE* StreamOf(int fd) {
    return fdopen(fd, "wb");
}
void CloseDescriptor(int fd) {
    close(fd);
}
// A file that is replaced keeps its permission bits.
void TakeModeOf(const char* chosen, std::FILE* file) {
    struct stat existing;
    if (stat(chosen, &existing) == 0 && S_ISREG(existing.st_mode)) {
        fchmod(fileno(file), existing.st_mode & 07777);
    }
}
bool ReachesTheDisk(std::FILE* file) {
    return fsync(fileno(file)) == 0;
}
// The rename itself reaches the disk with the folder's entry.
void SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}
bool PutInPlace(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    SyncFolderOf(to);
    return true;
}
#endif

// The length of CHOSEN's folder part, its last separator included.
size_t FolderLength(const char* chosen) {
    size_t folder = 0;
    for (size_t i = 0; chosen[i] != '\0'; ++i) {
        if (chosen[i] == '/' || chosen[i] == '\\' || (i == 1 && chosen[i] == ':')) {
            folder = i + 1;
        }
    }
    return folder;
}

} // namespace

DurableFile::DurableFile(const char* chosen, const char* tag) {
    if (chosen == nullptr || tag == nullptr) {
        error_ = FileError(FileError::kOpen, EINVAL);
        return;
    }
    try {
        chosen_ = FileNamed(chosen);
        if (IsSpecialFile(chosen_)) {
            errno = 0;
            file_ = std::fopen(chosen_.c_str(), "wb");
            if (file_ == nullptr) {
                error_ = FileError(FileError::kOpen, errno);
            }
            direct_ = true;
            return;
        }
        const std::string folder = chosen_.substr(0, FolderLength(chosen_.c_str()));
        const unsigned pid = CurrentProcessId();
        for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
            char name[64];
            std::snprintf(name, sizeof name, ".%.24s-%x-%x.tmp", tag, pid,
                          static_cast<unsigned>(attempt));
            temp_ = folder + name;
            errno = 0;
            const int fd = OpenExclusive(temp_.c_str());
            if (fd < 0) {
                if (errno == EEXIST) {
                    continue;
                }
                error_ = FileError(FileError::kOpen, errno);
                return;
            }
            created_ = true;
            file_ = StreamOf(fd);
            if (file_ == nullptr) {
                error_ = FileError(FileError::kOpen, errno != 0 ? errno : ENOMEM);
                CloseDescriptor(fd);
                return;
            }
            TakeModeOf(chosen_.c_str(), file_);
            return;
        }
        error_ = FileError(FileError::kOpen, EEXIST);
    } catch (const std::bad_alloc&) {
        error_ = FileError(FileError::kOpen, ENOMEM);
    }
}

DurableFile::~DurableFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    if (created_ && !placed_) {
        std::remove(temp_.c_str());
    }
}

const FileError& DurableFile::Fail(FileError error) {
    if (error_.ok()) {
        error_ = error;
    }
    return error_;
}

FileError DurableFile::Write(const void* data, size_t size) {
    if (file_ == nullptr) {
        return Fail(FileError(FileError::kWrite, EBADF));
    }
    errno = 0;
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
        return Fail(FileError(FileError::kWrite, errno));
    }
    return FileError();
}

FileError DurableFile::Finish() {
    if (file_ == nullptr) {
        return Fail(FileError(FileError::kWrite, EBADF));
    }
    std::FILE* file = file_;
    file_ = nullptr;
    if (direct_) {
        // Nothing to sync or rename: what a device or pipe takes is gone.
        errno = 0;
        const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
        const int flushError = flushed ? 0 : errno;
        errno = 0;
        const bool closed = std::fclose(file) == 0;
        if (!flushed || !closed || !error_.ok()) {
            return Fail(FileError(FileError::kWrite, !flushed ? flushError : errno));
        }
        placed_ = true;
        return FileError();
    }
    const FileError closed = CloseOnDisk(file);
    if (closed || !error_.ok()) {
        return Fail(closed);
    }
    errno = 0;
    if (!PutInPlace(temp_, chosen_)) {
        return Fail(FileError(FileError::kWrite, errno));
    }
    placed_ = true;
    return FileError();
}

FileError CloseOnDisk(std::FILE* file) {
    errno = 0;
    int error = 0;
    bool failed = false;
    if (std::fflush(file) != 0 || std::ferror(file) != 0 || !ReachesTheDisk(file)) {
        error = errno;
        failed = true;
    }
    errno = 0;
    if (std::fclose(file) != 0 && !failed) {
        error = errno;
        failed = true;
    }
    return failed ? FileError(FileError::kWrite, error) : FileError();
}

FileError WriteWholeFile(const char* path, const void* data, size_t size, const char* tag) {
    DurableFile file(path, tag);
    if (file.Stream() == nullptr) {
        return file.Error();
    }
    if (const FileError written = file.Write(data, size)) {
        return written;
    }
    return file.Finish();
}

} // namespace gmdc
