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
        for (int extension = 0; extension < 3; ++extension) {
            if (const char* error = Read32(&word, file)) {
                return error;
            }
            if (word != 0) {
                return ImportErrorText(kErrP2Extension);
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
