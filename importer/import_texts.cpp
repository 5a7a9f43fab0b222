/*
 * Turns error codes into fixed texts and gathers the warnings of an import in its context.
 * ImportError looks its text up through ImportErrorText, while AppendWarning caps the total length
 * and relies on the import entry points to clear the text and the full flag before each run.
 */
#include "import_texts.h"

#include <cstring>

#include "import_context.h"

namespace gmdc::importer {

namespace {

// Indexed by code, so the order must match ImportErrorCode: entry 7 is the file read error,
// kErrFileRead. An entry inserted in the middle would shift the text of every later code.
const char* const kImportErrorTexts[kImportErrorCodeCount] = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "ERR: Undefined general error.",
    "ERR: Unknown file type (not 0xAC4F8687).",
    "ERR: Unknown Version ID (not 1, 2 or 4).",
    "ERR: File read error.",
    "ERR: Too many P1 sections for this implementation.",
    "ERR: Unknown ModID value.",
    "ERR: Too Many P4 Block A Data Items.",
    "ERR: Parse error - not at file end",
    "ERR: Parse Error; too many bone index items",
    "ERR: Too many face definitions",
    "ERR: Face definition count not in threes",
    "ERR: Memory Allocation Error",
    "ERR: Too Few units to build model",
    "ERR: Record count inconsistent with block size.",
    "ERR: Too many vertices.",
    "ERR: Too many normals.",
    "ERR: Too many UVs.",
    "ERR: Too many Groups.",
    "ERR: Too many SkinWgts.",
    "ERR: Too many BM Normals.",
    "ERR: Too many Bones.",
    "ERR: Unhandled P1 extension block present.",
    "ERR: Too many P2 Index List Items.",
    "ERR: Unimplemented P2 Extension block present.",
    "ERR: Too many P2 sections for this implementation.",
    "ERR: Too many P3 sections for this implementation.",
    "ERR: Model lacks vertices.",
    "ERR: Model lacks normals.",
    "ERR: Model lacks UVs.",
    "ERR: Failed to create new Mesh.",
    "ERR: Failed to add new Vertex.",
    "ERR: Failed to add new Triangle.",
    "ERR: Misordered hunk_id.",
    "ERR: Vertex Index value out-of-range.",
};

} // namespace

const char* ImportErrorText(int code) {
    if (code < 0 || code >= kImportErrorCodeCount) {
        return nullptr;
    }
    return kImportErrorTexts[code];
}

Stop ImportError(ImportErrorCode code) {
    const char* text = ImportErrorText(code);
    return text != nullptr ? text : kImportErrorTexts[kErrUndefinedGeneral];
}

void AppendWarning(ImportContext& context, const char* text) {
    if (context.warningsFull) {
        return;
    }
    const size_t length = std::strlen(text);
    // The subtraction cannot wrap, because the collected text never exceeds 4095 characters. With
    // 4000 held, a text of 95 still fits and one of 96 sets the flag.
    if (length > kWarningTextSize - 1 - context.warningText.size()) {
        context.warningsFull = true;
        return;
    }
    context.warningText.append(text, length);
}

} // namespace gmdc::importer
