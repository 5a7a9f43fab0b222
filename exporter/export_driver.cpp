#include "export_driver.h"

#include <cstdlib>
#include <cstring>

#include "export_tables.h"

namespace gmdc::exporter {

MeshSurvey gSurvey;
MeshRecord gMeshes[kMeshCapacity];
P1Record gP1[kP1Capacity];
ExportState gState;
JointRecord gJoints[kJointCapacity];
float gBoneDirections[kJointCapacity][3];
MorphNamePair gMorphNames[kMorphNamePairCapacity];
MorphLink gMorphLinks[kMeshCapacity];
CombinedLists gCombined;
MeshCorners gCorners[kMeshCapacity];

namespace {

void WriteHead(std::FILE* file, const char* path) {
    PutBytes(file, kHeadImage, kLongHeadSize);
    char name[kNameSize];
    FormResourceName(path, name, sizeof name);
    PutCountedString(file, name);
}

const char* RunSteps(std::FILE* file, msModel* model) {
    if (const char* result = ModelSurvey(model)) {
        return result;
    }
    if (const char* result = ComputeBoneDirections(model)) {
        return result;
    }
    if (const char* result = WriteElementBlocks(file, model)) {
        return result;
    }
    if (const char* result = WriteElementLists(file)) {
        return result;
    }
    if (const char* result = WriteGroupSections(file, model)) {
        return result;
    }
    if (const char* result = WriteJointBlock(file, model)) {
        return result;
    }
    return WriteJointMeshes(file, model);
}

} // namespace

void ResetExportTables() {
    ReleaseExportBlocks();
    std::memset(&gSurvey, 0, sizeof gSurvey);
    std::memset(gP1, 0, sizeof gP1);
    std::memset(&gState, 0, sizeof gState);
    std::memset(gJoints, 0, sizeof gJoints);
    std::memset(gBoneDirections, 0, sizeof gBoneDirections);
    std::memset(gMorphNames, 0, sizeof gMorphNames);
    std::memset(gMorphLinks, 0, sizeof gMorphLinks);
    std::memset(&gCombined, 0, sizeof gCombined);
    for (MeshRecord& mesh : gMeshes) {
        mesh.name[0] = '\0';
        mesh.indexCount = 0;
        mesh.indices = nullptr;
        mesh.opacity = -1;
        for (int k = 0; k < kBoneMapSize; ++k) {
            mesh.boneMap[k] = static_cast<uint8_t>(k);
        }
    }
}

void ReleaseExportBlocks() {
    // Every record is visited, not only those counted in use: a step that
    // stops half way may have made blocks for records it had not yet counted.
    for (P1Record& record : gP1) {
        std::free(record.data);
        record.data = nullptr;
        std::free(record.extension);
        record.extension = nullptr;
    }
    for (MeshRecord& mesh : gMeshes) {
        std::free(mesh.indices);
        mesh.indices = nullptr;
    }
    for (MeshCorners& c : gCorners) {
        std::free(c.corners);
        std::free(c.lastCorner);
        c.corners = nullptr;
        c.lastCorner = nullptr;
    }
    std::free(gCombined.vertices);
    std::free(gCombined.triangles);
    std::free(gCombined.lookup);
    std::free(gCombined.jointStart);
    std::free(gCombined.jointTriangles);
    std::memset(&gCombined, 0, sizeof gCombined);
}

void* AllocateArray(uint64_t count, size_t size, bool zero) {
    if (count == 0) {
        count = 1;
    }
    if (size == 0 || count > SIZE_MAX / size) {
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(count) * size;
    return zero ? std::calloc(bytes, 1) : std::malloc(bytes);
}

const char* Write32(uint32_t value, std::FILE* file) {
    unsigned char bytes[4];
    StoreU32(bytes, value);
    if (std::fwrite(bytes, 1, sizeof bytes, file) != sizeof bytes) {
        return text::kFileWriteError;
    }
    return nullptr;
}

void PutU32(std::FILE* file, uint32_t value) {
    unsigned char bytes[4];
    StoreU32(bytes, value);
    std::fwrite(bytes, 1, sizeof bytes, file);
}

void PutBytes(std::FILE* file, const void* bytes, size_t size) {
    if (size != 0) {
        std::fwrite(bytes, 1, size, file);
    }
}

namespace {

// Writes count values little-endian through a small buffer, width bytes each,
// stored by store.
template <size_t width, typename T, typename Store>
void PutArray(std::FILE* file, const T* values, size_t count, Store store) {
    unsigned char chunk[1200];
    constexpr size_t kPerChunk = sizeof chunk / width;
    size_t done = 0;
    while (done < count) {
        const size_t n = count - done < kPerChunk ? count - done : kPerChunk;
        for (size_t i = 0; i < n; ++i) {
            store(chunk + width * i, values[done + i]);
        }
        std::fwrite(chunk, 1, width * n, file);
        done += n;
    }
}

} // namespace

void PutU16Array(std::FILE* file, const uint16_t* values, size_t count) {
    PutArray<2>(file, values, count, StoreU16);
}

void PutF32Array(std::FILE* file, const float* values, size_t count) {
    PutArray<4>(file, values, count, StoreF32);
}

void PutCountedString(std::FILE* file, const char* text) {
    size_t length = std::strlen(text);
    if (length > static_cast<size_t>(kMaxCountedString)) {
        length = kMaxCountedString;
    }
    const unsigned char lengthByte = static_cast<unsigned char>(length & kCountedStringMask);
    std::fwrite(&lengthByte, 1, 1, file);
    PutBytes(file, text, length);
}

const char* FormatText(const char* format, const char* name) {
    std::snprintf(gState.text, sizeof gState.text, format, name);
    return gState.text;
}

void ReadMeshComment(msMesh* mesh, char* buffer) {
    buffer[0] = '\0';
    msMesh_GetComment(mesh, buffer, kCommentBufferSize);
    buffer[kCommentBufferSize - 1] = '\0';
}

NumberScan ScanKeyDecimal(const char* at, int32_t* value) {
    return ScanTokenAndDecimal(at, value);
}

const char* NumberTooWide(msMesh* mesh) {
    char name[kNameBufferSize] = "";
    msMesh_GetName(mesh, name, sizeof name);
    name[kNameBufferSize - 1] = '\0';
    return FormatText(text::kNumberTooWideFormat, name);
}

void FormatMorphName(char* buffer, size_t size, int32_t reference, int k) {
    std::snprintf(buffer, size, kMorphMeshNameFormat, static_cast<int>(reference), k);
}

void FormResourceName(const char* path, char* out, size_t outSize) {
    if (outSize == 0) {
        return;
    }
    const char* base = path != nullptr ? path : "";
    if (base[0] != '\0' && base[1] == ':') {
        base += 2; // drive
    }
    for (const char* p = base; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    size_t baseLength = std::strlen(base);
    if (const char* dot = std::strrchr(base, '.')) {
        baseLength = static_cast<size_t>(dot - base);
    }
    // The length byte holds at most 127, so the name is cut there and the byte
    // always matches the bytes that follow it.
    size_t limit = outSize - 1;
    if (limit > static_cast<size_t>(kMaxCountedString)) {
        limit = kMaxCountedString;
    }
    size_t length = 0;
    for (size_t i = 0; i < baseLength && length < limit; ++i) {
        out[length++] = base[i];
    }
    for (const char* s = kResourceNameSuffix; *s != '\0' && length < limit; ++s) {
        out[length++] = *s;
    }
    out[length] = '\0';
}

} // namespace gmdc::exporter

const char* ExportContainer(std::FILE* file, msModel* model, const char* path) {
    using namespace gmdc::exporter;
    ResetExportTables();
    WriteHead(file, path);
    const char* result = RunSteps(file, model);
    ReleaseExportBlocks();
    return result;
}
