/*
 * Opens a library that lies beside the running executable and looks up its factory once, in the
 * constructor. If either step fails, create_ stays null and error_ holds the reason.
 */
#include "plugin_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace testing_support {

std::string ExecutableDir() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    // readlink writes no terminating zero, so the length has to come from n.
    std::string s(path, static_cast<size_t>(n));
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

LoadedPlugIn::LoadedPlugIn(const std::string& file) {
    const std::string path = ExecutableDir() + "/" + file;
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        error_ = dlerror();
        return;
    }
    void* symbol = dlsym(handle_, "CreatePlugIn");
    if (!symbol) {
        error_ = "no CreatePlugIn in " + path;
        return;
    }
    create_ = reinterpret_cast<CreatePlugInFunction>(symbol);
}

LoadedPlugIn::~LoadedPlugIn() {
    // The handle is open even when CreatePlugIn was not found. Objects made by Create must be
    // deleted before this, as their code lives in the library.
    if (handle_)
        dlclose(handle_);
}

} // namespace testing_support
