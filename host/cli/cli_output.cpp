/*
 * Builds the text gmdc-host prints about a run and hands it back as strings, so the caller decides
 * when it goes to stdout; only HostError prints, on stderr. Captions, messages, answers and names
 * pass through EscapeLineBreaks before they join a line, because a line feed inside a mesh name
 * would otherwise split one record into two. No state is kept between calls.
 */
#include "cli_output.h"

#include <cstdio>

#include "format_limits.h"

namespace gmdc_host {
namespace {

// More bone names than this would drown the summary (the standard skeleton
// has 65).
constexpr int kBoneNamesShown = 8;

std::string Plural(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

// A backslash already in the text is not doubled, so the result is meant for reading and cannot be
// turned back with certainty.
std::string EscapeLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string MessageLine(const std::string& caption, const std::string& text,
                        const std::string& answer) {
    std::string line = "message: " + EscapeLineBreaks(caption) + ": " + EscapeLineBreaks(text);
    if (!answer.empty())
        line += " [answered " + EscapeLineBreaks(answer) + "]";
    return line;
}

std::string ResultLine(int result) {
    return "result: " + std::to_string(result);
}

std::string ModelSummary(msModel* model) {
    const int meshCount = msModel_GetMeshCount(model);
    const int boneCount = msModel_GetBoneCount(model);
    std::string out = "model: " + Plural(meshCount, "mesh", "meshes") + ", " +
                      Plural(boneCount, "bone", "bones") + "\n";
    for (int i = 0; i < meshCount; ++i) {
        msMesh* mesh = msModel_GetMeshAt(model, i);
        // The buffer starts zeroed, so name reads as an empty string if the call leaves it
        // untouched.
        char name[gmdc::kHostNameSize] = "";
        msMesh_GetName(mesh, name, sizeof name);
        out += "mesh " + std::to_string(i) + " \"" + EscapeLineBreaks(name) +
               "\": " + Plural(msMesh_GetVertexCount(mesh), "vertex", "vertices") + ", " +
               Plural(msMesh_GetTriangleCount(mesh), "triangle", "triangles") + "\n";
    }
    if (boneCount > 0) {
        out += "bones:";
        for (int i = 0; i < boneCount && i < kBoneNamesShown; ++i) {
            char name[gmdc::kHostNameSize] = "";
            msBone_GetName(msModel_GetBoneAt(model, i), name, sizeof name);
            out += std::string(i == 0 ? " " : ", ") + EscapeLineBreaks(name);
        }
        // With 65 bones, 8 are named and the line ends in "and 57 more".
        if (boneCount > kBoneNamesShown)
            out += " and " + std::to_string(boneCount - kBoneNamesShown) + " more";
        out += "\n";
    }
    return out;
}

// Returning the status lets a command report and leave in one statement: return HostError(...).
int HostError(const std::string& message) {
    std::fprintf(stderr, "gmdc-host: %s\n", message.c_str());
    return kHostError;
}

} // namespace gmdc_host
