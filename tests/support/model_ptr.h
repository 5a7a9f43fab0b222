// The one owner of the host models that tests, fuzz targets and benchmarks
// make: frees the model when it goes (a model already destroyed by a plug-in
// is ignored by the model library).
#pragma once

#include <memory>

#include "model_host.h"

namespace testing_support {

struct ModelDeleter {
    void operator()(msModel* model) const { msHost_FreeModel(model); }
};
using ModelPtr = std::unique_ptr<msModel, ModelDeleter>;

// A new empty model (null only when memory runs out).
inline ModelPtr NewModel() {
    return ModelPtr(msHost_CreateModel());
}

} // namespace testing_support
