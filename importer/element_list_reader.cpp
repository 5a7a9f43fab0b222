#include "import_texts.h"
#include "section_readers.h"

namespace gmdc::importer {
namespace {

// A slot is used as an index into the P1 sections, so every item of every list
// must name a section this file supplied.
bool ListItemsNameReadSlots(const std::vector<ElementList>& lists, size_t sectionCount) {
    for (const ElementList& list : lists) {
        for (const int32_t item : list.items) {
            if (item < 0 || static_cast<size_t>(item) >= sectionCount) {
                return false;
            }
        }
    }
    return true;
}

// Every vertex has a position, so a list without a position block describes
// no vertices at all.
bool EveryListNamesPositions(const std::vector<ElementList>& lists,
                             const std::vector<ElementBlock>& sections) {
    for (const ElementList& list : lists) {
        bool positions = false;
        for (size_t i = 0; i < list.items.size() && !positions; ++i) {
            positions = sections[static_cast<size_t>(list.items[i])].chunkId == VertexBlock;
        }
        if (!positions) {
            return false;
        }
    }
    return true;
}

// One index map: its length, then that many entries of the version's item
// width (16-bit in version 4, 32-bit in versions 1 and 2). A map has an entry
// for every vertex of the list.
Stop ReadIndexMap(ByteReader& file, uint32_t version, uint32_t vertexCount, IndexMap& map) {
    map = IndexMap{};
    uint32_t length = 0;
    if (Stop error = Read32(&length, file)) {
        return error;
    }
    if (length == 0) {
        return nullptr;
    }
    if (length != vertexCount) {
        return text::kIndexMapLength;
    }
    const unsigned width = ItemWidth(version);
    const uint64_t bytes = uint64_t{length} * width;
    if (file.Remaining() < bytes) {
        SkipBytes(file, bytes);
        return ImportError(kErrFileRead);
    }
    map = IndexMap{file.Position(), length, width};
    SkipBytes(file, bytes);
    return nullptr;
}

// The files that carry index maps hold plain geometry; how maps would combine
// with per-vertex bone or morph data is not known, so such a list is refused.
bool MappedListsAreUnskinned(const std::vector<ElementList>& lists) {
    for (const ElementList& list : lists) {
        const bool mapped =
            list.maps[0].Present() || list.maps[1].Present() || list.maps[2].Present();
        const ListCounters& c = list.counters;
        if (mapped && (c.boneIndexItems != 0 || c.skinWeightItems != 0 || c.morphVertexItems != 0 ||
                       c.morphNormalItems != 0 || c.morphMapItems != 0)) {
            return false;
        }
    }
    return true;
}

// The kinds a list names, counted over its items.
ListCounters CountListKinds(const ElementList& list, const std::vector<ElementBlock>& sections) {
    ListCounters counters;
    for (const int32_t item : list.items) {
        const ElementBlock& section = sections[static_cast<size_t>(item)];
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
    return counters;
}

// A list item as stored: 16-bit items are widened as signed values.
int32_t ListItemOf(uint32_t stored, unsigned width) {
    return width == 2 ? int32_t{static_cast<int16_t>(static_cast<uint16_t>(stored))}
                      : AsSigned(stored);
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

Staged<std::vector<ElementList>> ReadElementLists(ByteReader& file, uint32_t version,
                                                  const std::vector<ElementBlock>& sections) {
    Staged<std::vector<ElementList>> read;
    std::vector<ElementList>& lists = read.value;
    uint32_t word = 0;
    if ((read.stop = Read32(&word, file))) {
        return read;
    }
    const int32_t count = AsSigned(word);
    if (count > kMaxP2Sections) {
        read.stop = ImportError(kErrTooManyP2Sections);
        return read;
    }
    const unsigned width = ItemWidth(version);
    for (int32_t s = 0; s < count; ++s) {
        if ((read.stop = Read32(&word, file))) {
            return read;
        }
        const int32_t length = AsSigned(word);
        if (length > kMaxListItems) {
            read.stop = ImportError(kErrTooManyListItems);
            return read;
        }
        // Lists are read by the kinds they name, so a short list is sound as
        // long as it names positions (checked once the kinds are known).
        if (length < 1) {
            read.stop = ImportError(kErrLacksVertices);
            return read;
        }
        ElementList& list = lists.emplace_back();
        list.items.reserve(static_cast<size_t>(length));
        for (int32_t i = 0; i < length; ++i) {
            uint32_t item = 0;
            if ((read.stop = ReadItem(&item, file, width))) {
                return read;
            }
            list.items.push_back(ListItemOf(item, width));
        }
        if ((read.stop = Read32(&list.vertexCount, file)) ||
            (read.stop = Read32(&list.secondLength, file))) {
            return read;
        }
        for (IndexMap& map : list.maps) {
            if ((read.stop = ReadIndexMap(file, version, list.vertexCount, map))) {
                return read;
            }
        }
    }
    if (!ListItemsNameReadSlots(lists, sections.size())) {
        read.stop = text::kBadListSlot;
        return read;
    }
    if (!EveryListNamesPositions(lists, sections)) {
        read.stop = ImportError(kErrLacksVertices);
        return read;
    }
    for (ElementList& list : lists) {
        list.counters = CountListKinds(list, sections);
    }
    if (!MappedListsAreUnskinned(lists)) {
        read.stop = text::kIndexMapWithSkinOrMorphs;
    }
    return read;
}

} // namespace gmdc::importer
