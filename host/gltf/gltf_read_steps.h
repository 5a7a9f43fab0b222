// Small steps every pass of the glTF reader takes: a read's value or its
// failure, an attribute's accessor, a name with its blanks made '_'.
#pragma once

#include "comment_keys.h"
#include "status.h"

#include <map>
#include <string>
#include <utility>

namespace gmdc_gltf {

// The value of a read into out, or its failure.
template <typename T> gmdc_host::Status Take(gmdc_host::Result<T> read, T* out) {
    if (!read.ok())
        return read.status();
    *out = std::move(read.value());
    return {};
}

// The accessor of a primitive's or target's attribute, -1 without one.
inline int Attribute(const std::map<std::string, int>& attributes, const std::string& name) {
    const auto it = attributes.find(name);
    return it == attributes.end() ? -1 : it->second;
}

// The longest name the exporter scans from a comment line (ModelName:,
// MorphNames:): its tokens go into fields of kTokenBufferSize bytes.
constexpr size_t kMaxTokenLength = static_cast<size_t>(gmdc::kTokenBufferSize) - 1;

// A text with every blank (space, tab, line break, vertical tab, form feed)
// made '_', as names in comment lines are.
inline std::string Blanked(std::string s) {
    for (char& c : s)
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f')
            c = '_';
    return s;
}

} // namespace gmdc_gltf
