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

int ErrorOr(int fallback) {
    return errno != 0 ? errno : fallback;
}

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
        error_ = EINVAL;
        return;
    }
    try {
        chosen_ = FileNamed(chosen);
        if (IsSpecialFile(chosen_)) {
            errno = 0;
            file_ = std::fopen(chosen_.c_str(), "wb");
            if (file_ == nullptr) {
                error_ = ErrorOr(EIO);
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
                error_ = ErrorOr(EIO);
                return;
            }
            created_ = true;
            file_ = StreamOf(fd);
            if (file_ == nullptr) {
                error_ = ErrorOr(ENOMEM);
                CloseDescriptor(fd);
                return;
            }
            TakeModeOf(chosen_.c_str(), file_);
            return;
        }
        error_ = EEXIST;
    } catch (const std::bad_alloc&) {
        error_ = ENOMEM;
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

void DurableFile::Fail(int error) {
    if (error_ == 0) {
        error_ = error;
    }
}

bool DurableFile::Write(const void* data, size_t size) {
    if (file_ == nullptr) {
        Fail(EBADF);
        return false;
    }
    errno = 0;
    if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
        Fail(ErrorOr(EIO));
        return false;
    }
    return true;
}

bool DurableFile::Finish() {
    if (file_ == nullptr) {
        Fail(EBADF);
        return false;
    }
    std::FILE* file = file_;
    file_ = nullptr;
    if (direct_) {
        // Nothing to sync or rename: what a device or pipe takes is gone.
        errno = 0;
        const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
        const int flushError = flushed ? 0 : ErrorOr(EIO);
        errno = 0;
        const bool closed = std::fclose(file) == 0;
        if (!flushed || !closed || error_ != 0) {
            Fail(!flushed ? flushError : ErrorOr(EIO));
            return false;
        }
        placed_ = true;
        return true;
    }
    const int closed = CloseOnDisk(file);
    if (closed != 0 || error_ != 0) {
        Fail(closed);
        return false;
    }
    errno = 0;
    if (!PutInPlace(temp_, chosen_)) {
        Fail(ErrorOr(EIO));
        return false;
    }
    placed_ = true;
    return true;
}

int CloseOnDisk(std::FILE* file) {
    errno = 0;
    int error = 0;
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        error = ErrorOr(EIO);
    } else if (!ReachesTheDisk(file)) {
        error = ErrorOr(EIO);
    }
    errno = 0;
    if (std::fclose(file) != 0 && error == 0) {
        error = ErrorOr(EIO);
    }
    return error;
}

int WriteWholeFile(const char* path, const void* data, size_t size, const char* tag,
                   bool* created) {
    DurableFile file(path, tag);
    if (created != nullptr) {
        *created = file.Stream() != nullptr;
    }
    if (file.Stream() == nullptr) {
        return file.Error() != 0 ? file.Error() : EIO;
    }
    if (!file.Write(data, size) || !file.Finish()) {
        return file.Error() != 0 ? file.Error() : EIO;
    }
    return 0;
}

} // namespace gmdc
