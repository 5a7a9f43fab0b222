/*
 * Lists the GMDC resources of a package with their names and turns a mesh argument into an index
 * into that list. ListMeshes fetches each resource through the package, has ContainerResourceName
 * walk its head, and records either a name or a problem, so one damaged resource does not stop the
 * listing. ResolveMesh then works on the finished list alone and needs the package's path only for
 * its messages.
 */
#include "mesh_lookup.h"

#include <cctype>
#include <cstdio>

namespace gmdc_package {
namespace {

using gmdc_host::Failure;
using gmdc_host::Result;

// A bounded reader over a resource's bytes.
class Reader {
  public:
    // Keeps a reference, so the vector must outlive the reader.
    explicit Reader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    bool U32(uint32_t* value) {
        // at_ never passes the end, so this subtraction cannot wrap, while adding to at_ before
        // comparing could.
        if (bytes_.size() - at_ < 4)
            return false;
        *value = static_cast<uint32_t>(bytes_[at_]) |
                 (static_cast<uint32_t>(bytes_[at_ + 1]) << 8) |
                 (static_cast<uint32_t>(bytes_[at_ + 2]) << 16) |
                 (static_cast<uint32_t>(bytes_[at_ + 3]) << 24);
        at_ += 4;
        return true;
    }
    // Takes 64 bits so that a count times a record size arrives whole; it is narrowed only once it
    // is known to fit the bytes left.
    bool Skip(uint64_t size) {
        if (bytes_.size() - at_ < size)
            return false;
        at_ += static_cast<size_t>(size);
        return true;
    }
    // A string whose length is a 7-bit varint.
    bool String(std::string* text) {
        uint64_t length = 0;
        // Low groups come first: 0x8B 0x01 gives 11 + (1 << 7) = 139. A fifth byte (shift 28) is
        // the last one accepted, and its bits can pass 32, hence the 64-bit length.
        for (unsigned shift = 0;; shift += 7) {
            if (at_ >= bytes_.size() || shift > 28)
                return false;
            const unsigned char b = bytes_[at_++];
            length |= static_cast<uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0)
                break;
        }
        if (bytes_.size() - at_ < length)
            return false;
        text->assign(reinterpret_cast<const char*>(bytes_.data() + at_),
                     static_cast<size_t>(length));
        at_ += static_cast<size_t>(length);
        return true;
    }

  private:
    const std::vector<unsigned char>& bytes_;
    size_t at_ = 0;
};

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ParseHex(const std::string& text, uint32_t* value) {
    std::string digits = text;
    // A bare "0x" keeps its prefix and then fails on the 'x'.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    // Eight digits fill 32 bits exactly, so the shifts below lose nothing. On failure *value is
    // left as it was.
    if (digits.empty() || digits.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        const unsigned d = std::isdigit(static_cast<unsigned char>(c))
                               ? static_cast<unsigned>(c - '0')
                               : static_cast<unsigned>(std::tolower(c) - 'a' + 10);
        v = (v << 4) | d;
    }
    *value = v;
    return true;
}

std::string MeshListText(const std::vector<MeshEntry>& meshes) {
    if (meshes.empty())
        return "it holds no mesh";
    std::string text = "its meshes:";
    // The last mesh is recognised by its address to leave out the comma, so the loop has to bind
    // by reference.
    for (const MeshEntry& m : meshes)
        text += " " + (m.name.empty() ? std::string("(unnamed)") : m.name) + " (" +
                MeshKeyText(m.key) + ")" + (&m == &meshes.back() ? "" : ",");
    return text;
}

} // namespace

Result<std::string> ContainerResourceName(const std::vector<unsigned char>& bytes) {
    Reader in(bytes);
    uint32_t word = 0, links = 0, blocks = 0;
    if (!in.U32(&word))
        return Failure("too short for a resource head");
    size_t linkSize = 12; // the old form: the first word is the link count
    links = word;
    if (word == 0xFFFF0001u) {
        linkSize = 16;
        if (!in.U32(&links))
            return Failure("too short for its link count");
    }
    // Multiplied in 64 bits: a 32-bit product of a huge count could wrap to a small one and pass
    // the bounds check.
    if (!in.Skip(uint64_t{links} * linkSize))
        return Failure("its " + std::to_string(links) + " links run past its end");
    if (!in.U32(&blocks) || blocks == 0)
        return Failure("no block");
    if (!in.Skip(uint64_t{blocks} * 4))
        return Failure("its " + std::to_string(blocks) + " block types run past its end");
    std::string blockClass, resourceClass, name;
    uint32_t typeId = 0, version = 0;
    // The type and version are read only to move past them. The order of the calls in these
    // conditions is the order of the fields in the bytes.
    if (!in.String(&blockClass) || !in.U32(&typeId) || !in.U32(&version))
        return Failure("its first block's head is cut off");
    if (!in.String(&resourceClass) || resourceClass != "cSGResource" || !in.U32(&typeId) ||
        !in.U32(&version))
        return Failure("its first block holds no resource name head");
    if (!in.String(&name))
        return Failure("its resource name is cut off");
    return name;
}

std::vector<MeshEntry> ListMeshes(const PackageFile& package) {
    std::vector<MeshEntry> meshes;
    for (size_t i = 0; i < package.entries().size(); ++i) {
        const IndexEntry& entry = package.entries()[i];
        if (entry.key.type != kTypeGmdc)
            continue;
        MeshEntry mesh;
        mesh.entry = i;
        mesh.key = entry.key;
        const Result<std::vector<unsigned char>> bytes = package.Resource(i);
        if (!bytes.ok()) {
            // This message already names the package and the resource; the one from
            // ContainerResourceName does not, so they are added below.
            mesh.problem = bytes.message();
        } else {
            const Result<std::string> name = ContainerResourceName(bytes.value());
            if (name.ok()) {
                mesh.storedName = name.value();
                // A stored "a!b!body_gmdc" gives "body_gmdc"; without a '!' the whole name is
                // kept.
                const size_t bang = mesh.storedName.find_last_of('!');
                mesh.name =
                    bang == std::string::npos ? mesh.storedName : mesh.storedName.substr(bang + 1);
            } else {
                mesh.problem = package.path() + ": resource " + KeyText(entry.key) +
                               " is damaged: " + name.message();
            }
        }
        meshes.push_back(std::move(mesh));
    }
    return meshes;
}

std::string MeshKeyText(const ResourceKey& key) {
    // Two 8-digit words, the colon and the terminator take 18 characters.
    char text[24];
    std::snprintf(text, sizeof text, "%08X:%08X", key.group, key.instance);
    return text;
}

Result<size_t> ResolveMesh(const std::vector<MeshEntry>& meshes, const std::string& mesh,
                           const std::string& packagePath) {
    if (mesh.empty()) {
        // A sole mesh is chosen even when it has a problem.
        if (meshes.size() == 1)
            return size_t{0};
        return Failure(packagePath + " holds " + std::to_string(meshes.size()) +
                       " meshes: name one with --mesh; " + MeshListText(meshes));
    }
    std::vector<size_t> found;
    const size_t colon = mesh.find(':');
    uint32_t group = 0, instance = 0;
    // A key can reach a damaged mesh, which the name search passes over. Text with a colon that is
    // not two hex numbers, or a key that matches nothing, is still tried as a name.
    if (colon != std::string::npos && ParseHex(mesh.substr(0, colon), &group) &&
        ParseHex(mesh.substr(colon + 1), &instance)) {
        for (size_t i = 0; i < meshes.size(); ++i)
            if (meshes[i].key.group == group && meshes[i].key.instance == instance)
                found.push_back(i);
    }
    if (found.empty()) {
        const std::string wanted = Lower(mesh);
        for (size_t i = 0; i < meshes.size(); ++i) {
            if (!meshes[i].problem.empty())
                continue;
            for (const std::string& candidate :
                 {Lower(meshes[i].name), Lower(meshes[i].storedName)}) {
                // "body" finds a mesh stored as "Body_gmdc", since both sides are in lower case.
                if (candidate == wanted || candidate == wanted + "_gmdc") {
                    found.push_back(i);
                    // Without a '!' both candidates are the same text; stopping here keeps one
                    // mesh from being counted twice and reported as ambiguous.
                    break;
                }
            }
        }
    }
    if (found.size() == 1)
        return found[0];
    if (found.empty())
        return Failure("no mesh \"" + mesh + "\" in " + packagePath + "; " + MeshListText(meshes));
    std::string keys;
    for (size_t i : found)
        keys += (keys.empty() ? "" : ", ") + MeshKeyText(meshes[i].key);
    return Failure(std::to_string(found.size()) + " meshes of " + packagePath + " are named \"" +
                   mesh + "\": name one by its key (" + keys + ")");
}

} // namespace gmdc_package
