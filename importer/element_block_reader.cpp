#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "import_tables.h"
#include "section_readers.h"

namespace gmdc::importer {
namespace {

enum class DataStep { Skip, Convert, Pairs, Raw };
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
    {kChunk1C4AFC56, DataStep::Skip, "WARN: Unhandled Data Type 0x1c4afc56 skipped.\r\n",
     ExtensionStep::Skip, kP1ExtensionSkipped},
    {kChunk5C4AFC5C, DataStep::Skip, "WARN: Unhandled Data Type 0x5c4afc5c skipped.\r\n",
     ExtensionStep::Skip, kP1ExtensionSkipped},
    {MorphSlotBlock, DataStep::Convert, nullptr, ExtensionStep::Keep, nullptr},
    {MorphNormalBlock, DataStep::Convert, nullptr, ExtensionStep::Skip, kP1ExtensionSkipped},
    {kChunkCB7206A1, DataStep::Skip, "WARN: Unhandled CB7206A1 Block present.\r\n",
     ExtensionStep::Skip, "WARN: Unhandled CB7206A1 Extension Block skipped.\r\n"},
    {kChunkEB720693, DataStep::Skip, "WARN: Unhandled EB720693 Block present.\r\n",
     ExtensionStep::Skip, "WARN: Unhandled EB720693 Extension Block skipped.\r\n"},
    {NormalBlock, DataStep::Convert, nullptr, ExtensionStep::Skip,
     "WARN: Unhandled 3B83078B Extension Block skipped.\r\n"},
    {VertexBlock, DataStep::Convert, nullptr, ExtensionStep::Keep, nullptr},
    {UvBlock, DataStep::Pairs, nullptr, ExtensionStep::Keep, nullptr},
    {kChunkDB830795, DataStep::Pairs, "WARN: Unhandled DB830795 Block present.\r\n",
     ExtensionStep::Keep, nullptr},
    {kChunk9BB38AFB, DataStep::Skip, "WARN: Unhandled 9BB38AFB Block present.\r\n",
     ExtensionStep::Keep, nullptr},
    {SkinWeightBlock, DataStep::Raw, nullptr, ExtensionStep::Skip,
     "WARN: Unhandled 3BD70105 Extension Block skipped.\r\n"},
    {BoneIndexBlock, DataStep::Raw, nullptr, ExtensionStep::Skip,
     "WARN: Unhandled FBD70111 Extension Block skipped.\r\n"},
    {TangentBlock, DataStep::Convert, nullptr, ExtensionStep::Keep, nullptr},
    {kChunk69D92B93, DataStep::Skip, "WARN: Unhandled 69D92B93 Block present.\r\n",
     ExtensionStep::Skip, "WARN: Unhandled 69D92B93 Extension Block skipped.\r\n"},
    {MorphVertexBlock, DataStep::Convert, nullptr, ExtensionStep::Keep, nullptr},
    {MorphMapBlock, DataStep::Raw, nullptr, ExtensionStep::Skip,
     "WARN: Unhandled DCF2CFDC Extension Block skipped.\r\n"},
};

// A zero-filled block of count bytes for a part of the file still to be read.
// A block reaching past the end of the file is refused before it is allocated:
// the read would fail anyway. Zero-length blocks get one byte, so that "no
// block" and "an empty block" stay apart.
const char* MakeBlock(FileReader& file, uint64_t count, unsigned char** block) {
    if (count > file.Remaining() || count > SIZE_MAX - 1) {
        return ImportErrorText(kErrFileRead);
    }
    *block =
        static_cast<unsigned char*>(std::calloc(count == 0 ? 1 : static_cast<size_t>(count), 1));
    if (*block == nullptr) {
        return ImportErrorText(kErrMemoryAllocation);
    }
    return nullptr;
}

// Reads dataLength bytes of itemSize-byte items into a new block. Only whole
// items count; the bytes of a partial last item stay zero in the block but are
// still consumed, so the next field is read from the right place.
const char* ReadItems(FileReader& file, P1Record& record, uint32_t itemSize, bool convert) {
    if (record.dataLength == 0) {
        return nullptr;
    }
    if (const char* error = MakeBlock(file, record.dataLength, &record.data)) {
        return error;
    }
    record.dataBytes = record.dataLength;
    if (!file.ReadBytes(record.data, record.dataLength)) {
        return ImportErrorText(kErrFileRead);
    }
    const uint32_t items = record.dataLength / itemSize;
    const uint32_t used = items * itemSize;
    std::memset(record.data + used, 0, record.dataLength - used);
    if (convert) {
        for (uint32_t i = 0; i < items; ++i) {
            unsigned char* item = record.data + static_cast<size_t>(i) * itemSize;
            const float file3[3] = {LoadF32(item), LoadF32(item + 4), LoadF32(item + 8)};
            float host3[3];
            ConvertAxes(file3, host3);
            StoreF32(item, host3[0]);
            StoreF32(item + 4, host3[1]);
            StoreF32(item + 8, host3[2]);
        }
    }
    return nullptr;
}

const char* ReadData(FileReader& file, P1Record& record, const ChunkHandling& handling) {
    if (handling.dataWarning != nullptr && record.dataLength != 0) {
        AppendWarning(handling.dataWarning);
    }
    switch (handling.data) {
    case DataStep::Skip:
        SkipBytes(file, record.dataLength);
        return nullptr;
    case DataStep::Convert:
        return ReadItems(file, record, kVec3Size, true);
    case DataStep::Pairs:
        return ReadItems(file, record, kVec2Size, false);
    case DataStep::Raw:
        // ItemCount 0 means no data is read, whatever DataLength says.
        if (record.itemCount == 0) {
            return nullptr;
        }
        if (record.chunkId == SkinWeightBlock && record.elementFormat > kFormatThreeFloats) {
            return text::kTooManySkinWeights;
        }
        if (const char* error = MakeBlock(file, record.dataLength, &record.data)) {
            return error;
        }
        record.dataBytes = record.dataLength;
        if (!file.ReadBytes(record.data, record.dataLength)) {
            return ImportErrorText(kErrFileRead);
        }
        return nullptr;
    }
    return nullptr;
}

const char* ReadExtension(FileReader& file, P1Record& record, const ChunkHandling& handling) {
    const uint64_t bytes = static_cast<uint64_t>(record.extensionCount) * CurrentItemWidth();
    if (handling.extension == ExtensionStep::Skip) {
        AppendWarning(handling.extensionWarning);
        SkipBytes(file, bytes);
        return nullptr;
    }
    if (const char* error = MakeBlock(file, bytes, &record.extension)) {
        return error;
    }
    record.extensionBytes = bytes;
    if (!file.ReadBytes(record.extension, bytes)) {
        return ImportErrorText(kErrFileRead);
    }
    return nullptr;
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

const char* ReadElementBlocks(FileReader& file) {
    uint32_t countWord = 0;
    if (const char* error = Read32(&countWord, file)) {
        return error;
    }
    const int32_t count = AsSigned(countWord);
    if (count >= kP1Capacity) {
        return ImportErrorText(kErrTooManyP1Sections);
    }
    gP1.count = count;
    for (int32_t k = 0; k < count; ++k) {
        P1Record& record = gP1.records[k];
        uint32_t* const headWords[] = {&record.itemCount, &record.chunkId,
                                       &record.setIndex,  &record.elementFormat,
                                       &record.usageCode, &record.dataLength};
        for (uint32_t* word : headWords) {
            if (const char* error = Read32(word, file)) {
                return error;
            }
        }
        const int kind = LookUpChunkId(record.chunkId);
        if (kind == 0) {
            std::snprintf(gState.formattedText, sizeof gState.formattedText,
                          text::kUnrecognizedChunkFormat, static_cast<unsigned>(record.chunkId),
                          static_cast<int>(k + 1));
            return gState.formattedText;
        }
        const ChunkHandling& handling = kChunkHandling[kind - 1];
        if (const char* error = ReadData(file, record, handling)) {
            return error;
        }
        if (const char* error = Read32(&record.extensionCount, file)) {
            return error;
        }
        if (record.extensionCount != 0) {
            if (const char* error = ReadExtension(file, record, handling)) {
                return error;
            }
        }
    }
    return nullptr;
}

} // namespace gmdc::importer
