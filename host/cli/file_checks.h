// What gmdc-host checks of the files it is given before a plug-in sees them:
// the real dialogs never hand over a file that cannot be opened or a folder
// that does not exist, so the host refuses them itself.
#pragma once

#include "status.h"

#include <string>

namespace gmdc_host {

// Whether path can be opened and read as a file; a failure says why not.
Status CheckReadable(const std::string& path);

// Whether a file can be created at path as far as its folder goes; a failure
// says why not (a folder that does not exist or is not a folder).
Status CheckFolder(const std::string& path);

} // namespace gmdc_host
