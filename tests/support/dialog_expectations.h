// The file dialog record as the tests expect it: one table of its fields, one
// comparison that names every field that differs, and the record both
// plug-ins fill, from which each test changes what its dialog sets otherwise.
#pragma once

#include <gtest/gtest.h>

#include "dialog_script.h"

namespace testing_support {

// Every field of a recorded dialog call, in the record's order.
#define GMDC_DIALOG_FIELDS(FIELD)                                                                  \
    FIELD(save)                                                                                    \
    FIELD(structSize)                                                                              \
    FIELD(ownerNull)                                                                               \
    FIELD(instanceNull)                                                                            \
    FIELD(filter)                                                                                  \
    FIELD(customFilterNull)                                                                        \
    FIELD(maxCustFilter)                                                                           \
    FIELD(filterIndex)                                                                             \
    FIELD(fileStartedEmpty)                                                                        \
    FIELD(maxFile)                                                                                 \
    FIELD(fileTitleStartedEmpty)                                                                   \
    FIELD(fileTitleNull)                                                                           \
    FIELD(maxFileTitle)                                                                            \
    FIELD(initialDirNull)                                                                          \
    FIELD(title)                                                                                   \
    FIELD(titleNull)                                                                               \
    FIELD(flags)                                                                                   \
    FIELD(defExt)                                                                                  \
    FIELD(defExtNull)                                                                              \
    FIELD(hookNull)                                                                                \
    FIELD(templateNull)                                                                            \
    FIELD(result)

inline void ExpectSameDialog(const hostui::DialogCall& actual, const hostui::DialogCall& expected) {
#define GMDC_EXPECT_DIALOG_FIELD(name) EXPECT_EQ(actual.name, expected.name) << "field " #name;
    GMDC_DIALOG_FIELDS(GMDC_EXPECT_DIALOG_FIELD)
#undef GMDC_EXPECT_DIALOG_FIELD
}

// The record both plug-ins' dialogs are opened with, cancelled: the 32-bit
// record size, no owner, instance, custom filter, initial folder, hook or
// template; 256-character file and file title buffers, both empty; the default
// extension "simpe". The caller sets save, filter, title and flags.
inline hostui::DialogCall PlugInDialog() {
    hostui::DialogCall d;
    d.structSize = 76;
    d.ownerNull = true;
    d.instanceNull = true;
    d.customFilterNull = true;
    d.maxCustFilter = 0;
    d.filterIndex = 0;
    d.fileStartedEmpty = true;
    d.maxFile = 256;
    d.fileTitleStartedEmpty = true;
    d.fileTitleNull = false;
    d.maxFileTitle = 256;
    d.initialDirNull = true;
    d.titleNull = false;
    d.defExt = "simpe";
    d.defExtNull = false;
    d.hookNull = true;
    d.templateNull = true;
    d.result = 0;
    return d;
}

} // namespace testing_support
