// What one import context keeps between an import and the next: the texts
// the last import returned, valid until the next import with the context or
// its end. The import's own data (the container as read, the groups as
// checked) lives only while ImportBytes runs.
#pragma once

#include <cstddef>
#include <string>

#include "container.h"

namespace gmdc::importer {

// The warnings: 4095 characters and a terminator at most.
constexpr size_t kWarningTextSize = 4096;

struct ImportContext {
    ImportContext() = default;
    ImportContext(const ImportContext&) = delete;
    ImportContext& operator=(const ImportContext&) = delete;
    ImportContext(ImportContext&&) = default;
    ImportContext& operator=(ImportContext&&) = default;

    // The text that stopped the last import, when it has values in it.
    Stop stopText;
    // The warnings the last import collected.
    std::string warningText;
    bool warningsFull = false; // a warning was dropped, so every later one is too
};

// Appends a whole text to the warnings. A text that no longer fits is dropped,
// and so is every later one, so the first warnings stay whole.
void AppendWarning(ImportContext& context, const char* text);

} // namespace gmdc::importer
