// Helpers of the property tests: seeded models, exports and imports through
// the plug-ins' cores into memory, model comparison and the heap check.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "heap_counter.h"
#include "host_model.h"
#include "model_generator.h"
#include "model_ptr.h"
#include "model_text.h"

namespace property_support {

using testing_support::FirstDifference;
using testing_support::ModelJsonText;
using testing_support::ModelPtr;

ModelPtr NewModel();
ModelPtr Generated(uint32_t seed, const testing_support::GeneratorOptions& options);

struct Written {
    std::vector<uint8_t> bytes;
    std::string text; // the export's text, "" for none
};
// Exports the model into a temporary file (resource name from "model.simpe").
Written Export(msModel* model);

struct Imported {
    ModelPtr model;
    std::string text; // the import's text, "" for none
};
// Imports the bytes into a new model, "Create blend groups?" answered Yes.
Imported Import(const std::vector<uint8_t>& bytes);

// True for "" and for any number of "Model name(s) were truncated.\r\n".
bool OnlyTruncationNotes(const std::string& text);
void PrependComment(msMesh* mesh, const std::string& lines);

// One export and import of a generated model whose blocks are not counted:
// what the C library keeps for good on first use (stream buffers, locale
// data) is taken before a test starts counting.
void WarmUp();
// Expects as many heap blocks and bytes live as in before (when the build can
// count them).
void ExpectNothingKept(const heap_counter::Snapshot& before);

} // namespace property_support
