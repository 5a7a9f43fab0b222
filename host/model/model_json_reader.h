// The model JSON's reader (model_json_reader.cpp), for model_json.cpp.
#pragma once

#include "model_store.h"
#include "status.h"

#include <string_view>

namespace model_json {

// Reads the model JSON text into model, an empty model of its own. On a
// failure the message says where the fault is ("meshes[0].flags: expected an
// integer ...", "not valid JSON: ...") and model holds what was read so far.
gmdc_host::Status ReadModelText(std::string_view text, msModel& model);

} // namespace model_json
