/*
 * Tests paths by trying them and reports failures in the system's own error text.
 */
#include "file_checks.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gmdc_host {

Status CheckReadable(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return Failure(std::strerror(errno));
    // A folder opens for reading on some systems; reading it tells.
    errno = 0;
    // End of file alone is no error, so an empty file passes.
    const bool unreadable = std::fgetc(file) == EOF && std::ferror(file);
    // Saved before fclose, which may change errno.
    const int error = errno != 0 ? errno : EIO;
    std::fclose(file);
    return unreadable ? Failure(std::strerror(error)) : Status();
}

Status CheckFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A bare name lies in the current folder.
    if (slash == std::string::npos)
        return Status();
    // For "/out" the part before the slash is empty, so the root is named outright.
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat info;
    if (stat(folder.c_str(), &info) != 0)
        return Failure(std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        return Failure(std::strerror(ENOTDIR));
    return Status();
}

} // namespace gmdc_host
