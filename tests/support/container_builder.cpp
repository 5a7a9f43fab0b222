/*
 * Builds container files in memory for tests and moves such bytes to and from disk. The append
 * calls return the writer, so they chain, and the bytes land in one vector in call order. Nothing
 * is patched afterwards, so each count is written before its items and must be known by then.
 * BuildContainer first collects the sections in three lists, whose positions serve as the indices
 * by which sections refer to each other, and then writes those lists in file order.
 */
#include "container_builder.h"

#include <algorithm>
#include <cstring>

namespace gmdc_test {

ByteWriter& ByteWriter::U8(uint8_t value) {
    bytes_.push_back(value);
    return *this;
}

ByteWriter& ByteWriter::U16(uint16_t value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
    return *this;
}

ByteWriter& ByteWriter::U32(uint32_t value) {
    // Shifting, rather than copying memory, gives the same bytes on any host: 0xAC4F8687 is
    // appended as 87 86 4F AC.
    for (int shift = 0; shift < 32; shift += 8) {
        bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
    return *this;
}

ByteWriter& ByteWriter::I32(int32_t value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return U32(bits);
}

ByteWriter& ByteWriter::F32(float value) {
    uint32_t bits;
    // The bit pattern is copied, since a cast would convert the number instead: 1.0f is 0x3F800000
    // in IEEE 754 and is written as 00 00 80 3F, where a cast would write 1.
    std::memcpy(&bits, &value, sizeof bits);
    return U32(bits);
}

ByteWriter& ByteWriter::Raw(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    return *this;
}

ByteWriter& ByteWriter::Raw(const std::vector<uint8_t>& data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

ByteWriter& ByteWriter::CountedString(const std::string& text, std::optional<uint8_t> lengthByte) {
    // A given length byte changes only the stated length; the whole text still follows. Without
    // one, the size is cut to 8 bits, so a text of 300 bytes would state 44.
    U8(lengthByte ? *lengthByte : static_cast<uint8_t>(text.size()));
    return Raw(text.data(), text.size());
}

std::vector<uint8_t> Vec3Data(const std::vector<Vec3>& items) {
    ByteWriter w;
    for (const Vec3& v : items) {
        w.F32(v[0]).F32(v[1]).F32(v[2]);
    }
    return w.bytes();
}

std::vector<uint8_t> Vec2Data(const std::vector<Vec2>& items) {
    ByteWriter w;
    for (const Vec2& v : items) {
        w.F32(v[0]).F32(v[1]);
    }
    return w.bytes();
}

std::vector<uint8_t> FloatData(const std::vector<float>& items) {
    ByteWriter w;
    for (float f : items) {
        w.F32(f);
    }
    return w.bytes();
}

std::vector<uint8_t> WordData(const std::vector<Bytes4>& items) {
    ByteWriter w;
    for (const Bytes4& b : items) {
        // The four bytes go out in array order, so {1, 2, 3, 4} gives the same data as the word
        // 0x04030201 in the other overload.
        w.Raw(b.data(), b.size());
    }
    return w.bytes();
}

std::vector<uint8_t> WordData(const std::vector<uint32_t>& items) {
    ByteWriter w;
    for (uint32_t word : items) {
        w.U32(word);
    }
    return w.bytes();
}

P1Section Vec3Section(uint32_t chunkId, const std::vector<Vec3>& items) {
    P1Section s;
    s.itemCount = static_cast<uint32_t>(items.size());
    s.chunkId = chunkId;
    // The float layouts state their floats per item less one: 2 here, 1 in Vec2Section and
    // weightsPerVertex - 1 in WeightSection. The word layouts use 4.
    s.elementFormat = 2;
    s.data = Vec3Data(items);
    return s;
}

P1Section Vec2Section(uint32_t chunkId, const std::vector<Vec2>& items) {
    P1Section s;
    s.itemCount = static_cast<uint32_t>(items.size());
    s.chunkId = chunkId;
    s.elementFormat = 1;
    s.data = Vec2Data(items);
    return s;
}

P1Section WordSection(uint32_t chunkId, const std::vector<Bytes4>& items) {
    P1Section s;
    s.itemCount = static_cast<uint32_t>(items.size());
    s.chunkId = chunkId;
    s.elementFormat = 4;
    s.data = WordData(items);
    return s;
}

P1Section WordSection(uint32_t chunkId, const std::vector<uint32_t>& items) {
    P1Section s;
    s.itemCount = static_cast<uint32_t>(items.size());
    s.chunkId = chunkId;
    s.elementFormat = 4;
    s.data = WordData(items);
    return s;
}

P1Section WeightSection(const std::vector<float>& weights, int weightsPerVertex) {
    P1Section s;
    // An item is all the weights of one vertex, so 8 floats at 2 a vertex make 4 items. The test
    // for a positive weightsPerVertex keeps the division from dividing by zero.
    s.itemCount =
        weightsPerVertex > 0
            ? static_cast<uint32_t>(weights.size() / static_cast<size_t>(weightsPerVertex))
            : 0;
    s.chunkId = chunk::kSkinWeight;
    s.elementFormat = static_cast<uint32_t>(weightsPerVertex - 1);
    s.data = FloatData(weights);
    return s;
}

P1Section EmptySection(uint32_t chunkId, uint32_t elementFormat, uint32_t itemCount) {
    P1Section s;
    s.itemCount = itemCount;
    s.chunkId = chunkId;
    s.elementFormat = elementFormat;
    return s;
}

ContainerWriter& ContainerWriter::Head(bool longForm, uint32_t fileType,
                                       std::optional<uint32_t> version) {
    if (longForm) {
        // These four bytes are the whole difference between the two forms; the rest is 12 + 23 + 8
        // + 12 + 8 = 63 bytes.
        U16(1).U16(0xFFFF);
    }
    U32(0).U32(1).U32(fileType);
    CountedString("cGeometryDataContainer");
    // A version given here changes only this word. Item widths and the bone list in P3 keep
    // following version_, so a head can state one version over a body laid out for another.
    U32(fileType).U32(version ? *version : version_);
    CountedString("cSGResource");
    U32(0).U32(2);
    return *this;
}

ContainerWriter& ContainerWriter::ResourceName(const std::string& name,
                                               std::optional<uint8_t> lengthByte) {
    CountedString(name, lengthByte);
    return *this;
}

ContainerWriter& ContainerWriter::Item(uint32_t value) {
    if (itemWidth() == 2) {
        // Only the low 16 bits are kept: 0x10000 becomes 0, and the bits of -1 become 0xFFFF.
        U16(static_cast<uint16_t>(value));
    } else {
        U32(value);
    }
    return *this;
}

ContainerWriter& ContainerWriter::P1(const P1Section& s) {
    U32(s.itemCount).U32(s.chunkId).U32(s.setIndex).U32(s.elementFormat).U32(s.usageCode);
    U32(s.dataLength ? *s.dataLength : static_cast<uint32_t>(s.data.size()));
    Raw(s.data);
    U32(s.extensionCount ? *s.extensionCount : static_cast<uint32_t>(s.extension.size()));
    for (uint32_t item : s.extension) {
        Item(item);
    }
    return *this;
}

ContainerWriter& ContainerWriter::P2(const P2Section& s) {
    const int32_t length = s.listLength ? *s.listLength : static_cast<int32_t>(s.items.size());
    I32(length);
    for (int32_t item : s.items) {
        uint32_t bits;
        std::memcpy(&bits, &item, sizeof bits);
        Item(bits);
    }
    U32(s.vertexCount);
    // The default follows the stated length, not the number of items: listLength 5 over three
    // items writes 5 in both places, and secondLength is needed to make the two differ.
    U32(s.secondLength ? *s.secondLength : static_cast<uint32_t>(length));
    for (size_t k = 0; k < s.extension.size(); ++k) {
        const std::vector<uint32_t>& map = s.indexMaps[k];
        // With a map of 4 entries, extension 0 writes 4 and extension 7 writes 7, and the 4
        // entries follow either way. An extension of 0 beside a map that is not empty therefore
        // means "use its size", while an empty map writes the extension word as it stands.
        U32(map.empty() || s.extension[k] != 0 ? s.extension[k]
                                               : static_cast<uint32_t>(map.size()));
        for (uint32_t entry : map) {
            Item(entry);
        }
    }
    return *this;
}

ContainerWriter& ContainerWriter::P3(const P3Section& s) {
    U32(s.kindWord).U32(s.linkIndex);
    CountedString(s.name, s.nameLengthByte);
    U32(s.faceIndexCount ? *s.faceIndexCount : static_cast<uint32_t>(s.faces.size()));
    for (uint32_t index : s.faces) {
        Item(index);
    }
    I32(s.opacity);
    // In version 1 the section ends at the opacity. Even a zero count here would shift everything
    // after it by four bytes.
    if (version_ != 1) {
        U32(s.boneIndexCount ? *s.boneIndexCount : static_cast<uint32_t>(s.boneItems.size()));
        for (uint32_t item : s.boneItems) {
            Item(item);
        }
    }
    return *this;
}

ContainerWriter& ContainerWriter::P1Part(const std::vector<P1Section>& sections) {
    Count(static_cast<int32_t>(sections.size()));
    for (const P1Section& s : sections) {
        P1(s);
    }
    return *this;
}

ContainerWriter& ContainerWriter::P2Part(const std::vector<P2Section>& sections) {
    Count(static_cast<int32_t>(sections.size()));
    for (const P2Section& s : sections) {
        P2(s);
    }
    return *this;
}

ContainerWriter& ContainerWriter::P3Part(const std::vector<P3Section>& sections) {
    Count(static_cast<int32_t>(sections.size()));
    for (const P3Section& s : sections) {
        P3(s);
    }
    return *this;
}

ContainerWriter& ContainerWriter::JointBlock(const std::vector<JointItem>& joints) {
    U32(static_cast<uint32_t>(joints.size()));
    for (const JointItem& joint : joints) {
        for (float f : joint) {
            F32(f);
        }
    }
    return *this;
}

ContainerWriter&
ContainerWriter::MorphNamePairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    U32(static_cast<uint32_t>(pairs.size()));
    for (const auto& pair : pairs) {
        CountedString(pair.first);
        CountedString(pair.second);
    }
    return *this;
}

ContainerWriter& ContainerWriter::Mesh(const MeshSection& mesh) {
    U32(mesh.vertexCount);
    // An empty mesh is just its zero vertex count, four bytes in all; positions and indices set
    // beside it are ignored.
    if (mesh.vertexCount == 0) {
        return *this;
    }
    U32(mesh.indexCount ? *mesh.indexCount : static_cast<uint32_t>(mesh.indices.size()));
    Raw(Vec3Data(mesh.positions));
    for (uint32_t index : mesh.indices) {
        Item(index);
    }
    return *this;
}

ContainerWriter& ContainerWriter::TrailingSections(const std::vector<MeshSection>& sections) {
    U32(static_cast<uint32_t>(sections.size()));
    for (const MeshSection& s : sections) {
        Mesh(s);
    }
    return *this;
}

std::vector<uint8_t> BuildContainer(const ContainerPlan& plan) {
    size_t morphSlots = 0;
    size_t largestVertexCount = 0;
    for (const GroupPlan& g : plan.groups) {
        // Slots are counted over the whole container: groups with 2 and 1 morphs give three slots.
        // Each slot states the position count of the largest group as its ItemCount.
        morphSlots += g.morphDeltas.size();
        largestVertexCount = std::max(largestVertexCount, g.positions.size());
    }

    std::vector<P1Section> p1;
    std::vector<int32_t> slotItems;
    // The slots go in before any group's sections, so their P1 indices are 0 up to morphSlots - 1,
    // the same numbers as their setIndex.
    for (size_t i = 0; i < morphSlots; ++i) {
        P1Section slot =
            EmptySection(chunk::kMorphSlot, 2, static_cast<uint32_t>(largestVertexCount));
        slot.setIndex = static_cast<uint32_t>(i);
        slotItems.push_back(static_cast<int32_t>(p1.size()));
        p1.push_back(slot);
    }

    std::vector<P2Section> p2;
    std::vector<P3Section> p3;
    for (const GroupPlan& g : plan.groups) {
        P2Section list;
        // An explicit count wins, then the length of the position map, then the number of
        // positions. With a map, vertices can share positions: 6 entries over 4 positions make 6
        // vertices.
        list.vertexCount = g.vertexCount             ? *g.vertexCount
                           : !g.indexMaps[0].empty() ? static_cast<uint32_t>(g.indexMaps[0].size())
                                                     : static_cast<uint32_t>(g.positions.size());
        list.indexMaps = g.indexMaps;
        auto add = [&](const P1Section& section) {
            // The index is taken before the push, so it names the section about to be added.
            // Adding a group's section to p1 directly would leave it out of the group's list.
            list.items.push_back(static_cast<int32_t>(p1.size()));
            p1.push_back(section);
            if (g.zeroItemCounts) {
                // Only the stored copy's count is cleared; its data and DataLength stay. Morph
                // slots do not pass through add and keep their counts.
                p1.back().itemCount = 0;
            }
        };
        add(Vec3Section(chunk::kVertex, g.positions));
        add(Vec3Section(chunk::kNormal, g.normals));
        add(Vec2Section(chunk::kUv, g.uvs));
        if (!g.morphDeltas.empty()) {
            // A group with morphs lists every slot, those counted for other groups included. Its
            // own delta sets below are still numbered from 0 within the group.
            list.items.insert(list.items.end(), slotItems.begin(), slotItems.end());
        }
        if (g.weightsPerVertex > 0) {
            add(WordSection(chunk::kBoneIndex, g.boneBytes));
            add(WeightSection(g.weights, g.weightsPerVertex));
        }
        for (size_t k = 0; k < g.morphDeltas.size(); ++k) {
            P1Section deltas = Vec3Section(chunk::kMorphVertex, g.morphDeltas[k]);
            deltas.setIndex = static_cast<uint32_t>(k);
            add(deltas);
        }
        for (size_t k = 0; k < g.morphNormalDeltas.size(); ++k) {
            P1Section deltas = Vec3Section(chunk::kMorphNormal, g.morphNormalDeltas[k]);
            deltas.setIndex = static_cast<uint32_t>(k);
            add(deltas);
        }
        if (!g.morphMap.empty()) {
            add(WordSection(chunk::kMorphMap, g.morphMap));
        }
        if (!g.tangents.empty()) {
            add(Vec3Section(chunk::kTangent, g.tangents));
        }

        P3Section group;
        // Read before the list is pushed, so it is the index that list is about to get: group i
        // links to list i.
        group.linkIndex = static_cast<uint32_t>(p2.size());
        group.name = g.name;
        group.faces = g.faces;
        group.opacity = g.opacity;
        group.boneItems = g.boneMap;
        p2.push_back(list);
        p3.push_back(group);
    }

    // The writer must have the plan's version from the start, because it decides the width of the
    // items in all the parts.
    ContainerWriter w(plan.version);
    w.Head(plan.longHead).ResourceName(plan.resourceName);
    w.P1Part(p1).P2Part(p2).P3Part(p3);
    // The default MeshSection makes block C empty, so a plan cannot ask for one with vertices.
    w.JointBlock(plan.joints).MorphNamePairs(plan.morphNamePairs).Mesh(MeshSection{});
    if (plan.jointMeshes) {
        // A given list is written with its own size as the count, which need not match the number
        // of joints.
        w.TrailingSections(*plan.jointMeshes);
    } else {
        w.TrailingSections(std::vector<MeshSection>(plan.joints.size()));
    }
    return w.bytes();
}

GroupPlan QuadGroup(const std::string& name, float offset) {
    GroupPlan g;
    g.name = name;
    g.positions = {{offset, 0, 0}, {offset + 1, 0, 0}, {offset + 1, 1, 0}, {offset, 1, 0}};
    g.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    g.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Both triangles share the edge from 0 to 2 and run counter-clockwise seen from +z, which
    // agrees with the normals.
    g.faces = {0, 1, 2, 0, 2, 3};
    return g;
}

// One entry is made per position, so the positions must be filled in first. The old bone bytes and
// weights are cleared, so a second call replaces the skin. weightsPerVertex must not exceed 4, the
// number of places in Bytes4.
void AddSkin(GroupPlan& group, int weightsPerVertex, const std::vector<uint32_t>& boneMap) {
    group.weightsPerVertex = weightsPerVertex;
    group.boneMap = boneMap;
    group.boneBytes.clear();
    group.weights.clear();
    for (size_t v = 0; v < group.positions.size(); ++v) {
        // Places without a weight keep 0xFF: two weights a vertex give 00 01 FF FF.
        Bytes4 bones = {0xFF, 0xFF, 0xFF, 0xFF};
        for (int i = 0; i < weightsPerVertex; ++i) {
            bones[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
            // Bone 0 gets half and the others share the rest, so the sum is 1: 0.5, 0.25, 0.25 for
            // three weights. A single weight never reaches the division by zero, and is raised to
            // 1 after the loop.
            group.weights.push_back(i == 0 ? 0.5f
                                           : 0.5f / static_cast<float>(weightsPerVertex - 1));
        }
        if (weightsPerVertex == 1) {
            group.weights.back() = 1.0f;
        }
        group.boneBytes.push_back(bones);
    }
}

void AddMorph(GroupPlan& group, const Vec3& delta, bool withNormalDelta) {
    // Taken before the new set is added, so k is that set's index. BuildContainer numbers normal
    // deltas by their own position, so they match set k only if every earlier morph had them too.
    const size_t k = group.morphDeltas.size();
    const size_t n = group.positions.size();
    group.morphDeltas.emplace_back(n, delta);
    if (withNormalDelta) {
        group.morphNormalDeltas.emplace_back(n, Vec3{0.0f, 0.5f, 0.0f});
    }
    // Words from earlier morphs are kept, and only new ones start at 0, so each call adds its own
    // byte. After three morphs every word is 0x00030201.
    group.morphMap.resize(n, 0);
    // A map word keys four delta sets; a fifth has no key byte.
    for (uint32_t& word : group.morphMap) {
        // For k = 4 the shift would be 32, which is undefined for a 32-bit value.
        if (k < 4) {
            word |= static_cast<uint32_t>(k + 1) << (8 * k);
        }
    }
}

std::FILE* OpenBytes(const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        return nullptr;
    }
    // An empty vector may have a null data pointer, so nothing is written for it and the file
    // stays empty.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fclose(file);
        return nullptr;
    }
    // Besides going back to the start, this is the repositioning that C requires between writing
    // to a stream and reading from it.
    std::rewind(file);
    return file;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts as
    // well, since buffered bytes may fail to reach the disk only at that point.
    return std::fclose(file) == 0 && ok;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        // A file that cannot be opened gives the same empty result as an empty file, so a caller
        // that cares has to check for it separately.
        return bytes;
    }
    uint8_t buffer[4096];
    size_t got;
    // A read error ends the loop just as the end of the file does, and the bytes read so far are
    // returned.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) != 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    std::fclose(file);
    return bytes;
}

} // namespace gmdc_test
