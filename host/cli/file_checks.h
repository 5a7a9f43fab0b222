// What gmdc-host checks of the files it is given before a plug-in sees them:
// the real dialogs never hand over a file that cannot be opened or a folder
// that does not exist, so the host refuses them itself.
#pragma once

#include <string>

namespace gmdc_host {

// Why path cannot be opened and read as a file ("" when it can).
std::string ReadProblem(const std::string& path);

// Why a file cannot be created at path because of its folder: a folder that
// does not exist or is not a folder ("" when the folder is there).
std::string FolderProblem(const std::string& path);

} // namespace gmdc_host
