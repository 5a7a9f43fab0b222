// Host models as text for tests and fuzz targets: the model library's JSON
// form of a model, and where two such texts first part.
#pragma once

#include <string>

#include "model_host.h"

namespace testing_support {

// The model's JSON text ("" for a null model).
inline std::string ModelJsonText(msModel* model) {
    const int n = msHost_ModelJsonText(model, nullptr, 0);
    if (n <= 0) {
        return std::string();
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    msHost_ModelJsonText(model, &text[0], n + 1);
    text.resize(static_cast<size_t>(n));
    return text;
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
