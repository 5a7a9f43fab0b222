// Host models as text for tests and fuzz targets: the model library's JSON
// form of a model, and where two such texts first part.
#pragma once

#include <string>
#include <utility>

#include "model_json.h"

namespace testing_support {

// The model's JSON text ("" for a null model).
inline std::string ModelJsonText(msModel* model) {
    gmdc_host::Result<std::string> text = gmdc_host::ModelJsonText(model);
    return text.ok() ? std::move(text.value()) : std::string();
}

// Where two texts first differ, with 80 characters of context on each side.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        ++i;
    }
    const size_t from = i > 80 ? i - 80 : 0;
    return "at " + std::to_string(i) + ":\n  " + a.substr(from, 160) + "\n  " + b.substr(from, 160);
}

} // namespace testing_support
