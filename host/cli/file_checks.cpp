#include "file_checks.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gmdc_host {

std::string ReadProblem(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return std::strerror(errno);
    // A folder opens for reading on some systems; reading it tells.
    std::string problem;
    errno = 0;
    if (std::fgetc(file) == EOF && std::ferror(file))
        problem = std::strerror(errno != 0 ? errno : EIO);
    std::fclose(file);
    return problem;
}

std::string FolderProblem(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat info;
    if (stat(folder.c_str(), &info) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return std::strerror(ENOTDIR);
    return "";
}

} // namespace gmdc_host
