/*
 * Collects resources and layout options through chained calls, then lays them out as the bytes of
 * one DBPF package. The adding calls only queue items; Build writes them in that order, notes
 * where each one landed, then writes the index and goes back to the header for the words that
 * depend on those positions. Build changes nothing in the builder, so it can be called again after
 * more items are added. Duplicate keys stay separate entries. The functions after it turn names
 * into key words and wrap the container test helpers.
 */
#include "package_builder.h"

#include "container_builder.h"
#include "qfs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace gmdc_fixtures {
namespace {

void Put32(Bytes& out, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

void Append32(Bytes& out, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void AppendKey(Bytes& out, const ResourceKey& key, bool wide) {
    Append32(out, key.type);
    Append32(out, key.group);
    Append32(out, key.instance);
    if (wide)
        Append32(out, key.resource);
}

// The text after the last "!" is trimmed only once the prefix is gone, so "x! Body " gives "body".
// A name of blanks alone gives an empty string.
std::string HashedName(const std::string& name) {
    std::string s =
        name.substr(name.find_last_of('!') == std::string::npos ? 0 : name.find_last_of('!') + 1);
    const size_t first = s.find_first_not_of(" \t");
    const size_t last = s.find_last_not_of(" \t");
    s = first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

PackageBuilder::PackageBuilder(bool wideIndex) : wide_(wideIndex) {}

PackageBuilder& PackageBuilder::Minor(uint32_t minor) {
    minor_ = minor;
    return *this;
}

PackageBuilder& PackageBuilder::HeaderWord(size_t offset, uint32_t value) {
    words_.emplace_back(offset, value);
    return *this;
}

PackageBuilder& PackageBuilder::Add(const ResourceKey& key, Bytes bytes) {
    return AddStored(key, std::move(bytes));
}

// The directory needs the length before compression, so dirSize comes from the input and not from
// the encoded record.
PackageBuilder& PackageBuilder::AddCompressed(const ResourceKey& key, const Bytes& bytes) {
    gmdc_host::Result<Bytes> encoded = gmdc_package::QfsEncode(bytes.data(), bytes.size());
    return AddStored(key, encoded.ok() ? std::move(encoded.value()) : Bytes(), true,
                     static_cast<uint32_t>(bytes.size()));
}

PackageBuilder& PackageBuilder::AddStored(const ResourceKey& key, Bytes stored, bool listed,
                                          uint32_t dirSize) {
    Item item;
    item.key = key;
    item.stored = std::move(stored);
    item.listed = listed;
    item.dirSize = dirSize;
    // The waiting hole belongs to this item alone, so the count returns to zero. Bytes still
    // pending in Build become a hole after the last item.
    item.holeBefore = pendingHole_;
    pendingHole_ = 0;
    items_.push_back(std::move(item));
    return *this;
}

// Calls add up until the next resource: Hole(8) then Hole(4) makes one 12-byte hole with one row
// in the hole index.
PackageBuilder& PackageBuilder::Hole(size_t size) {
    pendingHole_ += size;
    return *this;
}

PackageBuilder& PackageBuilder::IndexFirst() {
    indexFirst_ = true;
    return *this;
}

PackageBuilder& PackageBuilder::ReverseIndex() {
    reverse_ = true;
    return *this;
}

PackageBuilder& PackageBuilder::EntryOutside(const ResourceKey& key) {
    outside_.push_back(key);
    return *this;
}

Bytes PackageBuilder::Build() const {
    const size_t entrySize = wide_ ? 24 : 20;
    Bytes dir;
    for (const Item& item : items_)
        if (item.listed) {
            AppendKey(dir, item.key, wide_);
            Append32(dir, item.dirSize);
        }
    // Counted before anything is placed, because IndexFirst must reserve exactly this room. With
    // wide keys, three items of which one is listed give 3 + 1 = 4 entries or 96 bytes, so the
    // resources start at 192.
    const size_t entryCount = items_.size() + (dir.empty() ? 0 : 1) + outside_.size();
    const size_t indexSize = entryCount * entrySize;

    Bytes out(96, 0);
    out[0] = 'D';
    out[1] = 'B';
    out[2] = 'P';
    out[3] = 'F';
    Put32(out, 4, 1);
    Put32(out, 8, minor_);
    Put32(out, 32, 7);
    if (minor_ >= 1)
        Put32(out, 60, wide_ ? 2 : 1);
    // These replace the fixed fields above, and the later of two words for one offset wins.
    // Offsets 36 to 44 are written again at the end, and 48 to 56 when there are holes. The offset
    // can be 92 at most, as out holds 96 bytes here.
    for (const auto& [offset, value] : words_)
        Put32(out, offset, value);
    if (indexFirst_)
        out.resize(out.size() + indexSize, 0);

    struct Placed {
        ResourceKey key;
        uint32_t offset, size;
    };
    std::vector<Placed> placed;
    std::vector<std::pair<uint32_t, uint32_t>> holes;
    // The offset is out's size before the bytes go in, so the entry must be recorded first.
    auto place = [&](const ResourceKey& key, const Bytes& stored) {
        placed.push_back(
            {key, static_cast<uint32_t>(out.size()), static_cast<uint32_t>(stored.size())});
        out.insert(out.end(), stored.begin(), stored.end());
    };
    for (const Item& item : items_) {
        if (item.holeBefore != 0) {
            holes.emplace_back(static_cast<uint32_t>(out.size()),
                               static_cast<uint32_t>(item.holeBefore));
            out.resize(out.size() + item.holeBefore, 0xEE);
        }
        place(item.key, item.stored);
    }
    if (pendingHole_ != 0) {
        holes.emplace_back(static_cast<uint32_t>(out.size()), static_cast<uint32_t>(pendingHole_));
        out.resize(out.size() + pendingHole_, 0xEE);
    }
    if (!dir.empty())
        place(ResourceKey{gmdc_package::kTypeDir, gmdc_package::kTypeDir, 0x286B1F03u, 0}, dir);
    // Offset plus size is 0x100000F00, past what 32 bits hold; a sum kept in 32 bits would wrap to
    // 0xF00.
    for (const ResourceKey& key : outside_)
        placed.push_back({key, 0xFFFFFF00u, 0x1000u});
    // Only the entries turn round, the directory's and the outside ones included; the offsets
    // already recorded stay true.
    if (reverse_)
        std::reverse(placed.begin(), placed.end());

    Bytes index;
    for (const Placed& p : placed) {
        AppendKey(index, p.key, wide_);
        Append32(index, p.offset);
        Append32(index, p.size);
    }
    size_t indexOffset = 96;
    if (indexFirst_) {
        std::copy(index.begin(), index.end(), out.begin() + 96);
    } else {
        indexOffset = out.size();
        out.insert(out.end(), index.begin(), index.end());
    }
    // The hole table goes after everything else, so its offset must be read from out before its
    // rows are added. Each row is 8 bytes: two holes give a size word of 16.
    if (!holes.empty()) {
        Put32(out, 48, static_cast<uint32_t>(holes.size()));
        Put32(out, 52, static_cast<uint32_t>(out.size()));
        Put32(out, 56, static_cast<uint32_t>(holes.size() * 8));
        for (const auto& [offset, size] : holes) {
            Append32(out, offset);
            Append32(out, size);
        }
    }
    Put32(out, 36, static_cast<uint32_t>(entryCount));
    Put32(out, 40, static_cast<uint32_t>(indexOffset));
    Put32(out, 44, static_cast<uint32_t>(indexSize));
    return out;
}

namespace {

// Bit 24 is tested after the shift and is what was bit 23 before it. Bits above 23 are left to
// pile up and are masked off at the end.
uint32_t Crc24(const std::string& s) {
    uint32_t crc = 0xB704CEu;
    for (char ch : s) {
        crc ^= static_cast<uint32_t>(static_cast<unsigned char>(ch)) << 16;
        for (int i = 0; i < 8; ++i) {
            crc <<= 1;
            if ((crc & 0x1000000u) != 0)
                crc ^= 0x864CFBu;
        }
    }
    return crc & 0xFFFFFFu;
}

// The register fills all 32 bits, so the top bit is tested before the shift drops it. Bits are not
// reflected and there is no final XOR.
uint32_t Crc32Mpeg2(const std::string& s) {
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : s) {
        crc ^= static_cast<uint32_t>(static_cast<unsigned char>(ch)) << 24;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

} // namespace

uint32_t NameInstance(const std::string& name) {
    return Crc24(HashedName(name)) | 0xFF000000u;
}

uint32_t NameResource(const std::string& name) {
    return Crc32Mpeg2(HashedName(name));
}

ResourceKey NameKey(uint32_t type, uint32_t group, const std::string& name) {
    return ResourceKey{type, group, NameInstance(name), NameResource(name)};
}

Bytes MeshResource(const std::string& resourceName, const std::vector<std::string>& groups) {
    gmdc_test::ContainerPlan plan;
    plan.resourceName = resourceName;
    float offset = 0.0f;
    for (const std::string& group : groups) {
        plan.groups.push_back(gmdc_test::QuadGroup(group, offset));
        offset += 2.0f;
    }
    return gmdc_test::BuildContainer(plan);
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
    return gmdc_test::WriteFileBytes(path, bytes);
}

Bytes ReadBytes(const std::string& path) {
    return gmdc_test::ReadFileBytes(path);
}

} // namespace gmdc_fixtures
