#include "import_context.h"
#include "section_readers.h"

namespace gmdc::importer {
namespace {

// A slot is used as an index into the P1 table, so every item of every list
// must name a section this file supplied.
bool ListItemsNameReadSlots(const ImportContext& context) {
    for (int32_t s = 0; s < context.p2.count; ++s) {
        const P2Record& list = context.p2.records[s];
        for (int32_t i = 0; i < list.listLength; ++i) {
            if (list.items[i] < 0 || list.items[i] >= context.p1.count) {
                return false;
            }
        }
    }
    return true;
}

// Every vertex has a position, so a list without a position block describes
// no vertices at all.
bool EveryListNamesPositions(const ImportContext& context) {
    for (int32_t s = 0; s < context.p2.count; ++s) {
        const P2Record& list = context.p2.records[s];
        bool positions = false;
        for (int32_t i = 0; i < list.listLength && !positions; ++i) {
            positions = context.p1.records[list.items[i]].chunkId == VertexBlock;
        }
        if (!positions) {
            return false;
        }
    }
    return true;
}

// One index map: its length, then that many entries. Only version 4 is known
// to store them (16-bit entries); in the older versions the entry size is not
// known, so a map there is refused as before. A map has an entry for every
// vertex of the list.
const char* ReadIndexMap(ImportContext& context, uint32_t vertexCount, IndexMap& map) {
    ByteReader& file = context.reader;
    map = IndexMap{nullptr, 0};
    uint32_t length = 0;
    if (const char* error = Read32(&length, file)) {
        return error;
    }
    if (length == 0) {
        return nullptr;
    }
    if (CurrentItemWidth(context) != 2) {
        return ImportErrorText(kErrP2Extension);
    }
    if (length != vertexCount) {
        return text::kIndexMapLength;
    }
    const uint64_t bytes = uint64_t{length} * 2;
    if (file.Remaining() < bytes) {
        SkipBytes(file, bytes);
        return ImportErrorText(kErrFileRead);
    }
    map = IndexMap{file.Here(), length};
    SkipBytes(file, bytes);
    return nullptr;
}

// The files that carry index maps hold plain geometry; how maps would combine
// with per-vertex bone or morph data is not known, so such a list is refused.
bool MappedListsAreUnskinned(const ImportContext& context) {
    for (int32_t s = 0; s < context.p2.count; ++s) {
        const P2Record& list = context.p2.records[s];
        const bool mapped = list.maps[0].data != nullptr || list.maps[1].data != nullptr ||
                            list.maps[2].data != nullptr;
        const ListCounters& c = list.counters;
        if (mapped && (c.boneIndexItems != 0 || c.skinWeightItems != 0 || c.morphVertexItems != 0 ||
                       c.morphNormalItems != 0 || c.morphMapItems != 0)) {
            return false;
        }
    }
    return true;
}

} // namespace

int32_t WeightsPerVertexOf(uint32_t elementFormat) {
    switch (elementFormat) {
    case kFormatOneFloat:
        return 1;
    case kFormatTwoFloats:
        return 2;
    case kFormatThreeFloats:
        return 3;
    default:
        return 0;
    }
}

const char* ReadElementLists(ImportContext& context) {
    ByteReader& file = context.reader;
    uint32_t word = 0;
    if (const char* error = Read32(&word, file)) {
        return error;
    }
    const int32_t count = AsSigned(word);
    if (count > kP2Capacity) {
        return ImportErrorText(kErrTooManyP2Sections);
    }
    context.p2.count = count;
    const unsigned width = CurrentItemWidth(context);
    for (int32_t s = 0; s < count; ++s) {
        P2Record& list = context.p2.records[s];
        if (const char* error = Read32(&word, file)) {
            return error;
        }
        const int32_t length = AsSigned(word);
        if (length > kMaxListItems) {
            return ImportErrorText(kErrTooManyListItems);
        }
        // Lists are read by the kinds they name, so a short list is sound as
        // long as it names positions (checked once the kinds are known).
        if (length < 1) {
            return ImportErrorText(kErrLacksVertices);
        }
        list.listLength = length;
        for (int32_t i = 0; i < length; ++i) {
            uint32_t item = 0;
            if (const char* error = ReadItem(&item, file, width)) {
                return error;
            }
            // 16-bit items are widened as signed values.
            list.items[i] =
                width == 2 ? static_cast<int16_t>(static_cast<uint16_t>(item)) : AsSigned(item);
        }
        if (const char* error = Read32(&list.vertexCount, file)) {
            return error;
        }
        if (const char* error = Read32(&list.secondLength, file)) {
            return error;
        }
        for (IndexMap& map : list.maps) {
            if (const char* error = ReadIndexMap(context, list.vertexCount, map)) {
                return error;
            }
        }
    }
    if (!ListItemsNameReadSlots(context)) {
        return text::kBadListSlot;
    }
    if (!EveryListNamesPositions(context)) {
        return ImportErrorText(kErrLacksVertices);
    }
    CountListKinds(context);
    if (!MappedListsAreUnskinned(context)) {
        return text::kIndexMapWithSkinOrMorphs;
    }
    return nullptr;
}

void CountListKinds(ImportContext& context) {
    for (int32_t s = 0; s < context.p2.count; ++s) {
        P2Record& list = context.p2.records[s];
        ListCounters& counters = list.counters;
        for (int32_t i = 0; i < list.listLength; ++i) {
            const P1Record& section = context.p1.records[list.items[i]];
            switch (section.chunkId) {
            case MorphSlotBlock:
                ++counters.morphSlotItems;
                break;
            case BoneIndexBlock:
                ++counters.boneIndexItems;
                break;
            case SkinWeightBlock:
                ++counters.skinWeightItems;
                counters.weightsPerVertex = WeightsPerVertexOf(section.elementFormat);
                break;
            case MorphVertexBlock:
                ++counters.morphVertexItems;
                break;
            case MorphNormalBlock:
                ++counters.morphNormalItems;
                break;
            case MorphMapBlock:
                ++counters.morphMapItems;
                break;
            case TangentBlock:
                ++counters.tangentItems;
                break;
            default:
                break;
            }
        }
    }
}

} // namespace gmdc::importer
