// Loads a plug-in library the way a host does: by file, through CreatePlugIn.
#pragma once

#include "plugin_frame.h"

#include <string>

namespace testing_support {

// The folder the running test executable sits in (where the build puts the
// plug-ins too).
std::string ExecutableDir();

class LoadedPlugIn {
  public:
    explicit LoadedPlugIn(const std::string& file); // e.g. "vorload.so"
    ~LoadedPlugIn();
    LoadedPlugIn(const LoadedPlugIn&) = delete;
    LoadedPlugIn& operator=(const LoadedPlugIn&) = delete;

    bool ok() const { return create_ != nullptr; }
    const std::string& error() const { return error_; }
    // A new object from the library's CreatePlugIn; the caller deletes it.
    HostPlugIn* Create() const { return create_ ? create_() : nullptr; }

  private:
    void* handle_ = nullptr;
    CreatePlugInFunction create_ = nullptr;
    std::string error_;
};

} // namespace testing_support
