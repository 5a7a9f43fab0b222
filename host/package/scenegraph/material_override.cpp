/*
 * Reads a material override from either of two encodings, binary or XML text, into one list of
 * name and value strings. ReadMaterialOverride picks the reader by the first four bytes, then
 * copies the well-known properties into their own fields, so both encodings give the same kind of
 * result. The full list is kept beside those fields.
 */
#include "material_override.h"

#include "rcol.h"

#include <cctype>
#include <cstdio>

namespace gmdc_package {

using gmdc_host::Failure;
using gmdc_host::Result;

namespace {

constexpr uint32_t kBinaryMagic = 0xCBE750E0u;
// The type word in front of a binary property tells how its value is stored, and so how many bytes
// to read.
constexpr uint32_t kString = 0x0B8BEA18u;
constexpr uint32_t kU32 = 0xEB61E4F7u;
constexpr uint32_t kI32 = 0x0C264712u;
constexpr uint32_t kBool = 0xCBA908E1u;
constexpr uint32_t kFloat = 0xABC78708u;

// Pads to eight lower-case digits, so 26 becomes "0x0000001a".
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

Result<MaterialOverride> ReadBinary(const std::vector<unsigned char>& bytes,
                                    const std::string& what) {
    ByteCursor in(bytes.data(), bytes.size());
    MaterialOverride out;
    // The cursor starts at byte 0, so the magic already tested by the caller has to be read past
    // again.
    in.U32("the magic");
    in.U16("the version");
    // an item is at least its type, an empty name and a byte
    const uint32_t n = in.Count(9, "the properties");
    for (uint32_t i = 0; i < n && in.ok(); ++i) {
        const uint32_t type = in.U32("a property's type");
        std::string key = in.U32String("a property's name");
        std::string value;
        switch (type) {
        case kString:
            value = in.U32String("a property's value");
            break;
        case kU32:
            // Unsigned values become hex while signed ones become decimal, so the same number
            // reads differently by type: 26 is "0x0000001a" here and "26" below.
            value = Hex(in.U32("a property's value"));
            break;
        case kI32:
            value = std::to_string(in.I32("a property's value"));
            break;
        case kBool:
            value = in.U8("a property's value") ? "true" : "false";
            break;
        case kFloat: {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", static_cast<double>(in.F32("a value")));
            value = buf;
            break;
        }
        default:
            // The size of an unknown value is not known, so the properties after it cannot be
            // reached and the whole read fails.
            in.Fail("property \"" + key + "\" has unknown type " + Hex(type));
            break;
        }
        out.properties.emplace_back(std::move(key), std::move(value));
    }
    if (!in.ok()) {
        return Failure(what + ": " + in.failure());
    }
    return out;
}

std::string Unescape(const std::string& s) {
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    // One pass, and replaced text is not scanned again: "&amp;lt;" becomes "&lt;" and not "<".
    // Other entities, numeric ones included, are copied unchanged.
    for (size_t i = 0; i < s.size();) {
        bool done = false;
        if (s[i] == '&') {
            for (const auto& e : kEntities) {
                const std::string entity = e.first;
                if (s.compare(i, entity.size(), entity) == 0) {
                    out += e.second;
                    i += entity.size();
                    done = true;
                    break;
                }
            }
        }
        if (!done) {
            out += s[i++];
        }
    }
    return out;
}

std::string Trim(const std::string& s) {
    // The kept text is the half-open range from b to e. The b < e tests stop both loops on blank
    // or empty input, which gives an empty string.
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) {
        --e;
    }
    return s.substr(b, e - b);
}

// Every element with a key="..." attribute gives that key its text content.
// Linear in the input; nothing nests that matters.
Result<MaterialOverride> ReadXml(const std::vector<unsigned char>& bytes, const std::string& what) {
    const std::string text(bytes.begin(), bytes.end());
    MaterialOverride out;
    size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string::npos) {
        const size_t close = text.find('>', pos);
        // A tag that is not closed ends the scan, but the properties found before it are kept.
        if (close == std::string::npos) {
            break;
        }
        const std::string tag = text.substr(pos + 1, close - pos - 1);
        pos = close + 1;
        // The empty test must come first, as tag[0] and back() need a character. Closing tags,
        // declarations and self-closing elements have no text, so a key on a self-closing element
        // stays absent instead of becoming an empty value.
        if (tag.empty() || tag[0] == '/' || tag[0] == '?' || tag[0] == '!' || tag.back() == '/') {
            continue;
        }
        const size_t keyAt = tag.find("key=\"");
        if (keyAt == std::string::npos) {
            continue;
        }
        // The 5 is the length of key=" with its quote. In AnyString key="family" the attribute
        // starts at 10 and the closing quote is at 21, so the name has 21 - 10 - 5 = 6 characters.
        const size_t keyEnd = tag.find('"', keyAt + 5);
        if (keyEnd == std::string::npos) {
            continue;
        }
        const size_t end = text.find('<', pos);
        if (end == std::string::npos) {
            break;
        }
        out.properties.emplace_back(Unescape(tag.substr(keyAt + 5, keyEnd - keyAt - 5)),
                                    Trim(Unescape(text.substr(pos, end - pos))));
        // Stops on the '<' itself, so the next turn sees that tag, be it a closing tag or a nested
        // element.
        pos = end;
    }
    // Bytes that are neither binary nor usable text end up here. A binary override with no
    // properties, by contrast, is accepted.
    if (out.properties.empty()) {
        return Failure(what + ": no properties in its text");
    }
    return out;
}

} // namespace

// When a name repeats, the first one stored wins, and so also decides the fields filled below.
const std::string* MaterialOverride::Property(const std::string& key) const {
    for (const auto& property : properties) {
        if (property.first == key) {
            return &property.second;
        }
    }
    return nullptr;
}

Result<MaterialOverride> ReadMaterialOverride(const std::vector<unsigned char>& bytes,
                                              const std::string& what) {
    // The size test keeps short or empty input from being indexed; such input goes to the XML
    // reader. The bytes are joined lowest first, so a binary resource begins E0 50 E7 CB.
    const bool binary = bytes.size() >= 4 &&
                        (static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                         (static_cast<uint32_t>(bytes[2]) << 16) |
                         (static_cast<uint32_t>(bytes[3]) << 24)) == kBinaryMagic;
    Result<MaterialOverride> read = binary ? ReadBinary(bytes, what) : ReadXml(bytes, what);
    if (!read.ok()) {
        return read;
    }
    MaterialOverride& mmat = read.value();
    // Pairs each property name with the member it fills. The pointers lead into the value held by
    // read, so filling them changes what is returned; a member whose property is absent keeps its
    // default.
    const std::pair<const char*, std::string*> fields[] = {
        {"name", &mmat.name},
        {"modelName", &mmat.modelName},
        {"subsetName", &mmat.subsetName},
        {"objectGUID", &mmat.objectGuid},
        {"family", &mmat.family},
        {"defaultMaterial", &mmat.defaultMaterial}};
    for (const auto& field : fields) {
        if (const std::string* value = mmat.Property(field.first)) {
            *field.second = *value;
        }
    }
    return read;
}

} // namespace gmdc_package
