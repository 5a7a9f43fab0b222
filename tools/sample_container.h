// The example container: a small humanoid with the standard 65-joint
// skeleton, four groups (skin weights of one, two and three bones a vertex),
// a head with two morphs and a tangent array. Built with the test container
// builder; the same bytes on every run.
#pragma once

#include <cstdint>
#include <vector>

namespace gmdc_example {

std::vector<uint8_t> MakeSampleContainer();

} // namespace gmdc_example
