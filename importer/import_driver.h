// The import of one container into the host model, and the import command
// around it: the importer's entry points for the plug-in, the tests,
// benchmarks and fuzz targets.
//
// An import reads the whole file into a container, checks every group, and
// only then adds bones and meshes to the model. The answer to "Create blend
// groups?" is passed in: the import command asks it before the import, and
// only for a file whose import uses it (UsesBlendAnswer).
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

#include "host_model.h"

namespace gmdc::importer {

struct ImportContext;

struct ImportContextDeleter {
    void operator()(ImportContext* context) const;
};
using ImportContextPtr = std::unique_ptr<ImportContext, ImportContextDeleter>;

// A context for imports: it keeps the texts of its last import. Null when
// memory runs out. One context serves one import at a time and may be used
// again.
ImportContextPtr NewImportContext();

struct ImportResult {
    // No text on success without warnings, else a terminated text owned by the
    // context, valid until its next import or its end: the text that stopped
    // the import ("ERR: ..." or a note) or the collected warnings.
    const char* text;
    // True for a text that stopped the import. An import that stops does so
    // before it changes the model, unless a host call fails while it builds.
    bool stopped;
};

// The answer to "Create blend groups?": whether the morph meshes of the
// file's groups are built beside their base meshes.
enum class BlendGroups { kSkip, kCreate };

// Whether importing the size bytes at data uses the blend answer: the whole
// container reads and its lists name morph data. The plug-in asks the user
// only then.
bool UsesBlendAnswer(const unsigned char* data, size_t size);

// Imports the container held in size bytes at data into model. Every heap block
// is released before it returns; no exception leaves it.
ImportResult ImportBytes(ImportContext& context, const unsigned char* data, size_t size,
                         msModel* model, BlendGroups blend);

// The same for the rest of an open file, from its current position; ask gives
// the blend answer, and is called only when the import uses it.
using BlendQuestion = BlendGroups (*)();
ImportResult ImportFile(ImportContext& context, std::FILE* file, msModel* model, BlendQuestion ask);

// The warnings the context's last import collected ("" when none).
const char* WarningText(const ImportContext& context);
// The fixed message of an error code, or null for codes without one.
const char* ImportErrorText(int code);

} // namespace gmdc::importer

// The body of the importer's Run: confirmation, open dialog, import, result
// box. Returns 0 for an import that completed (with or without warnings) or a
// cancelled dialog, else -1: a null model, a declined confirmation, a file
// that cannot be opened or read, or an import that stopped.
int RunImportCommand(msModel* model);
