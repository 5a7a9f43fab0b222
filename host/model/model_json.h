// The model JSON: a host model as a JSON text or file, and back. The format:
//
//   {"meshes":[{"name":S,"comment":S,"flags":I,
//               "vertices":[{"position":[F,F,F],"boneIndex":I,
//                            "boneIndices":[I,I,I],"boneWeights":[I,I,I]}, ...],
//               "triangles":[{"vertices":[V,V,V],"normals":[[F,F,F],[F,F,F],[F,F,F]],
//                             "texCoords":[[F,F],[F,F],[F,F]],"smoothingGroup":I}, ...]}, ...],
//    "bones":[{"name":S,"comment":S,"flags":I,"position":[F,F,F],"rotation":[F,F,F]}, ...]}
//
// I is a 32-bit integer, V a vertex index from 0 to 65535, F a float written
// as the shortest text that reads back to the same single precision value
// (every finite bit pattern survives, -0 and denormals included; NaN and the
// infinities are the strings "nan", "inf" and "-inf", and a NaN comes back as
// the quiet NaN). S is a text of single bytes: each byte is the character of
// the same code (U+0000 to U+00FF), and a character above U+00FF is refused.
//
// Reading is strict: every key must be there with its type and array length,
// and an unknown key is refused as well (it is most likely a misspelt one); a
// key given twice counts with its last value. Names and comments are cut as
// the setters cut them. A text that is not a model is refused with a message
// naming where ("meshes[0].vertices[2].position: expected an array of 3
// numbers"); a text that is not JSON at all says so first.
#pragma once

#include "model_host.h"
#include "status.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace gmdc_host {

// Frees a host model made by the model library.
struct FreeModel {
    void operator()(msModel* model) const { msHost_FreeModel(model); }
};
using OwnedModel = std::unique_ptr<msModel, FreeModel>;

enum class JsonLayout {
    kCompact,     // no white space at all: the smallest and fastest text
    kRecordLines, // one vertex, triangle or bone a line, for reading and diffs
};

// The model's JSON text; a failure for a null or released model.
MSLIB_API Result<std::string> ModelJsonText(msModel* model,
                                            JsonLayout layout = JsonLayout::kCompact);

// Writes the model's JSON text to path, whole or not at all (a failed write
// keeps the older file).
MSLIB_API Status WriteModelJson(msModel* model, const std::string& path,
                                JsonLayout layout = JsonLayout::kCompact);

// A new model read from a JSON text. Messages start with where the fault is.
MSLIB_API Result<OwnedModel> ReadModelJsonText(std::string_view text);

// ReadModelJsonText with the quick reader's read-ahead of the vertex and
// triangle lists cut into ranges of rangeBytes (at least 1) on up to threads
// threads (at least 1), in place of the cut it chooses from the text's size
// and the machine: the model and every message are the same for any cut,
// which the tests check with cuts of a few bytes.
MSLIB_API Result<OwnedModel> ReadModelJsonTextInRanges(std::string_view text, size_t rangeBytes,
                                                       unsigned threads);

// A new model read from the JSON file at path. Messages start with the path.
MSLIB_API Result<OwnedModel> ReadModelJson(const std::string& path);

} // namespace gmdc_host
