// The open and save dialogs of both plug-ins: a zero-filled record with the
// plug-in's filter list, title and flags, a 256-byte path and file-title buffer
// that start empty, and the default extension "simpe".
#pragma once

#include "host_dialogs.h"

#include <cstddef>
#include <cstring>

namespace gmdc {

struct FileDialog {
    static constexpr size_t kFilterSize = 128;
    static constexpr size_t kPathSize = 256;
    static constexpr size_t kDefExtSize = 32;

    char filter[kFilterSize] = {};
    char path[kPathSize] = {};
    char fileTitle[kPathSize] = {};
    char defExt[kDefExtSize] = "simpe";
    OPENFILENAMEA record;

    // filterList: the shown-text and pattern pairs, each NUL-terminated; the
    // literal's own terminator is the list's closing NUL.
    template <size_t N> FileDialog(const char (&filterList)[N], const char* title, DWORD flags) {
        static_assert(N < kFilterSize, "the filter list and its closing NUL fit the buffer");
        std::memcpy(filter, filterList, N);
        std::memset(&record, 0, sizeof record);
        record.lStructSize = GMDC_OPENFILENAME_SIZE;
        record.lpstrFilter = filter;
        record.lpstrFile = path;
        record.nMaxFile = kPathSize;
        record.lpstrFileTitle = fileTitle;
        record.nMaxFileTitle = kPathSize;
        record.lpstrTitle = title;
        record.Flags = flags;
        record.lpstrDefExt = defExt;
    }
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;

    // The chosen path, terminated whatever the dialog left in the buffer.
    const char* ChosenPath() {
        path[kPathSize - 1] = '\0';
        return path;
    }
};

} // namespace gmdc
