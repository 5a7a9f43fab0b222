// What gmdc-host checks of the files it is given before a plug-in sees them:
// the real dialogs never hand over a file that cannot be opened, a folder that
// does not exist or a folder as the file to save, so the host refuses them
// itself. After an import that failed, it also says what the file holds where
// a container's head should be.
#pragma once

#include "status.h"

#include <cstdint>
#include <string>

namespace gmdc_host {

// Whether path can be opened and read as a file; a failure says why not.
Status CheckReadable(const std::string& path);

// Whether a file can be created at path as far as its folder goes; a failure
// says why not (a folder that does not exist or is not a folder).
Status CheckFolder(const std::string& path);

// Whether a file can be written at path: a name (an empty one is no file),
// not a folder (an existing one, or a name ending in "/"), in a folder that
// exists. A failure says why not.
Status CheckWritable(const std::string& path);

// What the first bytes of a file hold against a container's head, as one
// sentence without the file's name, for a file the importer refused:
// "is empty: no container head", "has no container head (...)", "ends at byte
// N of its M-byte container head", or, when readError is set and the head is
// whole, where the sections after it start. "" when there is nothing to add
// (a whole head and no read error, or a file that cannot be opened).
std::string DescribeContainerHead(const std::string& path, bool readError);

// The same for bytes already read: head holds the first bytes of the file
// (at least 195 when the file has them), fileSize its length in bytes.
std::string DescribeContainerHead(const std::string& head, uint64_t fileSize, bool readError);

} // namespace gmdc_host
