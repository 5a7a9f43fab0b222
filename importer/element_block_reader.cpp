#include <cstdio>
#include <string>

#include "import_texts.h"
#include "section_readers.h"

namespace gmdc::importer {
namespace {

// Sections of a skipped kind are passed over; the others keep their data as
// stored: Vec3 and Pairs as whole three- and two-float items, Raw as bytes.
enum class DataStep { Skip, Vec3, Pairs, Raw };
enum class ExtensionStep { Skip, Keep };

struct ChunkHandling {
    uint32_t chunkId;
    DataStep data;
    const char* dataWarning; // appended when the section has data
    ExtensionStep extension;
    const char* extensionWarning;
};

constexpr const char kP1ExtensionSkipped[] = "WARN: Unhandled P1 Extension Block skipped.\r\n";

// Indexed by LookUpChunkId - 1, in the order of kKnownChunkIds.
const ChunkHandling kChunkHandling[kKnownChunkCount] = {
    {Block1C4AFC56, DataStep::Skip, "WARN: Unhandled Data Type 0x1c4afc56 skipped.\r\n",
     ExtensionStep::Skip, kP1ExtensionSkipped},
    {Block5C4AFC5C, DataStep::Skip, "WARN: Unhandled Data Type 0x5c4afc5c skipped.\r\n",
     ExtensionStep::Skip, kP1ExtensionSkipped},
    {MorphSlotBlock, DataStep::Vec3, nullptr, ExtensionStep::Keep, nullptr},
    {MorphNormalBlock, DataStep::Vec3, nullptr, ExtensionStep::Skip, kP1ExtensionSkipped},
    {BlockCB7206A1, DataStep::Skip, "WARN: Unhandled CB7206A1 Block present.\r\n",
     ExtensionStep::Skip, "WARN: Unhandled CB7206A1 Extension Block skipped.\r\n"},
    {BlockEB720693, DataStep::Skip, "WARN: Unhandled EB720693 Block present.\r\n",
     ExtensionStep::Skip, "WARN: Unhandled EB720693 Extension Block skipped.\r\n"},
    {NormalBlock, DataStep::Vec3, nullptr, ExtensionStep::Skip,
     "WARN: Unhandled 3B83078B Extension Block skipped.\r\n"},
    {VertexBlock, DataStep::Vec3, nullptr, ExtensionStep::Keep, nullptr},
    {UvBlock, DataStep::Pairs, nullptr, ExtensionStep::Keep, nullptr},
    {BlockDB830795, DataStep::Pairs, "WARN: Unhandled DB830795 Block present.\r\n",
     ExtensionStep::Keep, nullptr},
    {Block9BB38AFB, DataStep::Skip, "WARN: Unhandled 9BB38AFB Block present.\r\n",
     ExtensionStep::Keep, nullptr},
    {SkinWeightBlock, DataStep::Raw, nullptr, ExtensionStep::Skip,
     "WARN: Unhandled 3BD70105 Extension Block skipped.\r\n"},
    {BoneIndexBlock, DataStep::Raw, nullptr, ExtensionStep::Skip,
     "WARN: Unhandled FBD70111 Extension Block skipped.\r\n"},
    {TangentBlock, DataStep::Vec3, nullptr, ExtensionStep::Keep, nullptr},
    {Block69D92B93, DataStep::Skip, "WARN: Unhandled 69D92B93 Block present.\r\n",
     ExtensionStep::Skip, "WARN: Unhandled 69D92B93 Extension Block skipped.\r\n"},
    {MorphVertexBlock, DataStep::Vec3, nullptr, ExtensionStep::Keep, nullptr},
    {MorphMapBlock, DataStep::Raw, nullptr, ExtensionStep::Skip,
     "WARN: Unhandled DCF2CFDC Extension Block skipped.\r\n"},
};

// Takes the next length bytes of the file as a block, of which the builders
// may read the whole items of itemSize bytes. A block reaching past the end of
// the file cannot be read. Even an empty block is one, so that "no block" and
// "an empty block" stay apart.
Stop TakeBlock(ByteReader& file, uint64_t length, uint32_t itemSize, BlockRef& block) {
    if (length > file.Remaining()) {
        SkipBytes(file, length);
        return ImportError(kErrFileRead);
    }
    block.offset = file.Position();
    block.bytes = length / itemSize * itemSize;
    SkipBytes(file, length);
    return nullptr;
}

// The size of one item of a kind whose data is kept, or 0 where the format
// gives none (skin weights of more than three floats).
uint32_t ItemSizeOf(const ElementBlock& record, DataStep step) {
    switch (step) {
    case DataStep::Vec3:
        return kVec3Size;
    case DataStep::Pairs:
        return kVec2Size;
    case DataStep::Raw:
        if (record.chunkId == SkinWeightBlock) {
            return record.elementFormat <= kFormatThreeFloats
                       ? (record.elementFormat + 1) * kWordSize
                       : 0;
        }
        return kWordSize;
    case DataStep::Skip:
        break;
    }
    return 0;
}

// A section of a kept kind that states 0 items while its data is a whole
// number of items: some files of the game store their per-mesh blocks so.
// Their items are read from the data; any other disagreement is read as
// ItemCount says.
bool StatesZeroItemsOverData(const ElementBlock& record, DataStep step) {
    const uint32_t itemSize = ItemSizeOf(record, step);
    return record.itemCount == 0 && record.dataLength != 0 && itemSize != 0 &&
           record.dataLength % itemSize == 0;
}

Stop ReadData(ByteReader& file, ElementBlock& record, const ChunkHandling& handling,
              std::vector<std::string>& warnings) {
    if (handling.dataWarning != nullptr && record.dataLength != 0) {
        warnings.emplace_back(handling.dataWarning);
    }
    switch (handling.data) {
    case DataStep::Skip:
        SkipBytes(file, record.dataLength);
        return nullptr;
    // Only whole items count; the bytes of a partial last item are passed
    // over, so the next field is read from the right place.
    case DataStep::Vec3:
        return record.dataLength == 0 ? nullptr
                                      : TakeBlock(file, record.dataLength, kVec3Size, record.data);
    case DataStep::Pairs:
        return record.dataLength == 0 ? nullptr
                                      : TakeBlock(file, record.dataLength, kVec2Size, record.data);
    case DataStep::Raw:
        if (StatesZeroItemsOverData(record, handling.data)) {
            return TakeBlock(file, record.dataLength, 1, record.data);
        }
        // Otherwise ItemCount 0 means no data is read, whatever DataLength
        // says.
        if (record.itemCount == 0) {
            return nullptr;
        }
        if (record.chunkId == SkinWeightBlock && record.elementFormat > kFormatThreeFloats) {
            return text::kTooManySkinWeights;
        }
        return TakeBlock(file, record.dataLength, 1, record.data);
    }
    return nullptr;
}

Stop ReadExtension(ByteReader& file, uint32_t version, ElementBlock& record,
                   const ChunkHandling& handling, std::vector<std::string>& warnings) {
    const uint64_t bytes = uint64_t{record.extensionCount} * ItemWidth(version);
    if (handling.extension == ExtensionStep::Skip) {
        warnings.emplace_back(handling.extensionWarning);
        SkipBytes(file, bytes);
        return nullptr;
    }
    return TakeBlock(file, bytes, 1, record.extension);
}

} // namespace

int LookUpChunkId(uint32_t chunkId) {
    for (int i = 0; i < kKnownChunkCount; ++i) {
        if (kKnownChunkIds[i] == chunkId) {
            return i + 1;
        }
    }
    return 0;
}

Staged<ElementBlocks> ReadElementBlocks(ByteReader& file, uint32_t version) {
    Staged<ElementBlocks> read;
    uint32_t countWord = 0;
    if ((read.stop = Read32(&countWord, file))) {
        return read;
    }
    const int32_t count = AsSigned(countWord);
    if (count > kMaxP1Sections) {
        read.stop = ImportError(kErrTooManyP1Sections);
        return read;
    }
    std::vector<ElementBlock>& sections = read.value.sections;
    std::vector<std::string>& warnings = read.value.warnings;
    std::string zeroCountSlots; // ", "-separated 1-based slot numbers
    for (int32_t k = 0; k < count; ++k) {
        ElementBlock& record = sections.emplace_back();
        uint32_t* const headWords[] = {&record.itemCount, &record.chunkId,
                                       &record.setIndex,  &record.elementFormat,
                                       &record.usageCode, &record.dataLength};
        for (uint32_t* word : headWords) {
            if ((read.stop = Read32(word, file))) {
                return read;
            }
        }
        const int kind = LookUpChunkId(record.chunkId);
        if (kind == 0) {
            char text[96];
            std::snprintf(text, sizeof text, text::kUnrecognizedChunkFormat,
                          static_cast<unsigned>(record.chunkId), static_cast<int>(k + 1));
            read.stop = Stop::Owned(text);
            return read;
        }
        const ChunkHandling& handling = kChunkHandling[kind - 1];
        if (StatesZeroItemsOverData(record, handling.data)) {
            zeroCountSlots += (zeroCountSlots.empty() ? "" : ", ") + std::to_string(k + 1);
        }
        if ((read.stop = ReadData(file, record, handling, warnings))) {
            return read;
        }
        if ((read.stop = Read32(&record.extensionCount, file))) {
            return read;
        }
        if (record.extensionCount != 0 &&
            (read.stop = ReadExtension(file, version, record, handling, warnings))) {
            return read;
        }
    }
    if (!zeroCountSlots.empty()) {
        warnings.push_back(text::kZeroItemCountBefore + zeroCountSlots + text::kZeroItemCountAfter);
    }
    return read;
}

} // namespace gmdc::importer
