// The head of a P1 section (element data block) as both plug-ins and the
// tests' container builder hold it: the words before DataLength, in file
// order. DataLength follows them; the exporter takes it from its data's size.
#pragma once

#include <cstdint>

namespace gmdc {

struct ElementBlockHead {
    uint32_t itemCount = 0;     // items (one a vertex) in the data
    uint32_t chunkId = 0;       // the kind of data
    uint32_t setIndex = 0;      // number among sections of the same kind
    uint32_t elementFormat = 0; // item layout code
    uint32_t usageCode = 0;     // not read by the importer
};

} // namespace gmdc
