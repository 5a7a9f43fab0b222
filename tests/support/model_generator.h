// Random host models (seeded) shaped as the importer makes them, so that an
// export followed by an import must give the very same model back.
//
// Values sit on a grid of 1/64 steps and joint rotations are the exact ones
// (components 0, +-1/2, +-1), so every sum, difference and rotation the two
// plug-ins compute is exact. Skin weights are percentages that survive the
// container's x0.01 / x100 conversion unchanged.
#pragma once

#include "host_model.h"

#include <cstdint>

namespace testing_support {

struct GeneratorOptions {
    bool bones = true;             // give the model a skeleton and skin weights
    bool standardSkeleton = false; // 65 named bones rather than a few numbered ones
    bool morphs = true;            // let base meshes have morph meshes
    bool tangents = true;          // let base meshes carry "HasTangentArray:"
};

// Fills an empty model. The same seed and options give the same model.
void GenerateModel(msModel* model, uint32_t seed, const GeneratorOptions& options);

} // namespace testing_support
