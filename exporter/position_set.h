// The distinct positions of one joint mesh section, in order of first use:
// each position is looked up among those listed (x, y and z each comparing
// equal: +0 equals -0, and a position with a NaN equals nothing) and listed
// when it is new.
#pragma once

#include <cstdint>

namespace gmdc::exporter {

class PositionSet {
  public:
    PositionSet() = default;
    ~PositionSet();
    PositionSet(const PositionSet&) = delete;
    PositionSet& operator=(const PositionSet&) = delete;

    // Makes room for sections of up to maxPositions positions; false when
    // memory runs out.
    bool Reserve(uint32_t maxPositions);
    // Starts a section of up to maxPositions positions (at most what Reserve
    // made room for), listed at list, three floats each.
    void Begin(float* list, uint32_t maxPositions);
    // The index of the first listed position equal to position, else lists it
    // and returns its new index; -1 when a new one would pass maxPositions.
    int32_t Add(const float position[3]);
    uint32_t count() const { return count_; }

  private:
    uint32_t* lookup_ = nullptr; // entry index + 1, 0 for a free slot
    uint32_t lookupCapacity_ = 0;
    uint32_t lookupMask_ = 0;
    float* list_ = nullptr;
    uint32_t maxPositions_ = 0;
    uint32_t count_ = 0;
};

} // namespace gmdc::exporter
