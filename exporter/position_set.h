// The distinct positions of one joint mesh section, in order of first use:
// each position is looked up among those listed (x, y and z each comparing
// equal: +0 equals -0, and a position with a NaN equals nothing) and listed
// when it is new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gmdc::exporter {

class PositionSet {
  public:
    // Makes room for sections of up to maxPositions positions; false when
    // memory runs out.
    bool Reserve(uint32_t maxPositions);
    // Starts a section of up to maxPositions positions (at most what Reserve
    // made room for), listed at the end of list, three floats each.
    void Begin(std::vector<float>& list, uint32_t maxPositions);
    // The index of the first listed position equal to position, else lists it
    // and returns its new index; -1 when a new one would pass maxPositions.
    int32_t Add(const float position[3]);
    uint32_t count() const { return count_; }

  private:
    std::vector<uint32_t> lookup_; // entry index + 1, 0 for a free slot
    uint32_t lookupMask_ = 0;
    std::vector<float>* list_ = nullptr;
    size_t listStart_ = 0; // where the section's positions begin in the list
    uint32_t maxPositions_ = 0;
    uint32_t count_ = 0;
};

} // namespace gmdc::exporter
