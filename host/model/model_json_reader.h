// The model JSON's reader (model_json_reader.cpp), for model_json.cpp.
#pragma once

#include "model_store.h"
#include "status.h"

#include <cstddef>
#include <string_view>

namespace model_json {

// How the quick path reads a large text: cut into ranges of rangeBytes whose
// vertex and triangle records are read ahead on up to threads threads before
// the serial pass adopts them ({0, 0}: the serial pass alone). The model and
// every message are the same for any plan.
struct ReadAheadPlan {
    size_t rangeBytes = 0;
    unsigned threads = 0;
};

// The plan for a text of textBytes on this machine: threads only for texts of
// a few megabytes and more.
ReadAheadPlan ReadAheadFor(size_t textBytes);

// Reads the model JSON text into model, an empty model of its own: through
// the quick path when the text is in the writer's shape, else through the full
// reader. On a failure the message says where the fault is ("meshes[0].flags:
// expected an integer ...", "not valid JSON: ...") and model holds what was
// read so far.
gmdc_host::Status ReadModelText(std::string_view text, msModel& model, const ReadAheadPlan& ahead);

// The quick path alone (model_json_canonical.cpp): true when it read the text
// into model, an empty model; false, with model left empty, when the text is
// not in the writer's shape (whether or not it is a model).
bool ReadCanonicalModelText(std::string_view text, msModel& model, const ReadAheadPlan& ahead);

} // namespace model_json
