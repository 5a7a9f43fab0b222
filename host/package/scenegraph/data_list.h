// cDataListExtension: one named item, which may be a list of items, that
// geometry nodes and scene resources carry (per-subset lists such as
// tsDesignModeEnabled).
#pragma once

#include "rcol.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gmdc_package {

struct DataListItem {
    uint8_t type = 0; // 1 bool, 2 i32, 3 f32, 4-5 and 8 float tuples, 6 string, 7 list, 9 bytes
    std::string name;
    std::string text;                // the value as text (list: empty; bytes: their count)
    std::vector<DataListItem> items; // a list's items
};
constexpr uint8_t kDataListList = 7;

// Reads the block body after its head: the embedded cExtension head and one
// item. Lists nest at most a bounded depth.
DataListItem ReadDataListExtension(ByteCursor& in);

} // namespace gmdc_package
