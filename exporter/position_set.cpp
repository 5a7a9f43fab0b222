#include "position_set.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace gmdc::exporter {
namespace {

constexpr uint32_t kMinLookupSize = 16;

// The lookup needs twice as many slots as positions, so probes stay short.
uint32_t LookupSizeFor(uint32_t positions) {
    const uint64_t wanted = 2 * static_cast<uint64_t>(positions) + 1;
    uint64_t size = kMinLookupSize;
    while (size < wanted) {
        size <<= 1;
    }
    return static_cast<uint32_t>(size);
}

// +0 and -0 compare equal, so both give the bits of +0.
uint32_t KeyBits(float value) {
    if (value == 0.0f) {
        return 0;
    }
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint32_t HashPosition(const float p[3]) {
    uint64_t h = KeyBits(p[0]);
    h = h * 0x9E3779B97F4A7C15ull ^ KeyBits(p[1]);
    h = h * 0x9E3779B97F4A7C15ull ^ KeyBits(p[2]);
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32);
}

bool SamePosition(const float* a, const float* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

} // namespace

bool PositionSet::Reserve(uint32_t maxPositions) {
    const uint32_t size = LookupSizeFor(maxPositions);
    if (lookup_.size() >= size) {
        return true;
    }
    try {
        lookup_.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void PositionSet::Begin(std::vector<float>& list, uint32_t maxPositions) {
    uint32_t size = LookupSizeFor(maxPositions);
    if (size > lookup_.size()) {
        size = static_cast<uint32_t>(lookup_.size());
    }
    lookupMask_ = size - 1;
    std::fill(lookup_.begin(), lookup_.begin() + static_cast<std::ptrdiff_t>(size), 0u);
    list_ = &list;
    listStart_ = list.size();
    maxPositions_ = maxPositions;
    count_ = 0;
}

int32_t PositionSet::Add(const float position[3]) {
    const bool hasNaN =
        std::isnan(position[0]) || std::isnan(position[1]) || std::isnan(position[2]);
    uint32_t* slot = nullptr;
    if (!hasNaN) {
        // Non-NaN floats that compare equal have the same bits once -0 is
        // taken as +0, so equal positions meet in the same chain.
        uint32_t h = HashPosition(position) & lookupMask_;
        while (lookup_[h] != 0) {
            const uint32_t entry = lookup_[h] - 1;
            if (SamePosition(list_->data() + listStart_ + 3 * static_cast<size_t>(entry),
                             position)) {
                return static_cast<int32_t>(entry);
            }
            h = (h + 1) & lookupMask_;
        }
        slot = &lookup_[h];
    }
    // A position with a NaN equals no entry, so it is always listed anew; it is
    // kept out of the lookup since nothing can find it.
    if (count_ >= maxPositions_ ||
        (slot != nullptr && 2 * static_cast<uint64_t>(count_) + 1 >= lookupMask_ + 1)) {
        return -1;
    }
    list_->insert(list_->end(), position, position + 3);
    if (slot != nullptr) {
        *slot = count_ + 1;
    }
    return static_cast<int32_t>(count_++);
}

} // namespace gmdc::exporter
