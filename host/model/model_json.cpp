// The model as JSON text, and back.
//
// Floats are written as the shortest text that reads back to the same single
// precision value (a JSON value type whose floats are floats), so every finite
// bit pattern survives, -0 and denormals included. NaN and the infinities are no
// JSON numbers: they are written as the strings "nan", "inf" and "-inf" and
// those strings are accepted where a number is expected (a NaN comes back as the
// quiet NaN; its sign and payload are not kept).
//
// Texts are single-byte. In the JSON text each byte is the character of the
// same code (U+0000 to U+00FF), so names with bytes above 0x7F survive; a
// character above U+00FF is refused on reading.
//
// Reading is strict: every key the writer writes must be there with its type
// and array length, and an unknown key is refused as well (it is most likely a
// misspelt one). Names and comments are cut as the setters cut them.
#include "durable_file.h"
#include "latin1_text.h"
#include "model_host.h"
#include "model_store.h"
#include "status.h"
#include "whole_file.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <string>
#include <string_view>

namespace {

using gmdc_host::Failure;
using gmdc_host::Status;

using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

// --- writing ---

Json FloatValue(float value) {
    // NaN and the infinities are caught here because the JSON library would write them as null,
    // which ToFloat refuses. A finite value stays a float inside the Json, so 0.1f is written as
    // 0.1 and not as the longer digits of its double.
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    return value;
}

// Starting from Json::array() rather than a default Json matters for a count of 0: the result is
// then [] and not null. The caller vouches that values holds count floats.
Json FloatArray(const float* values, int count) {
    Json array = Json::array();
    for (int i = 0; i < count; ++i)
        array.push_back(FloatValue(values[i]));
    return array;
}

// The cast picks the signed 64-bit integer type that Json was set up with, so the values are
// written without a decimal point. ToInt needs that on the way back, since it refuses 1.0.
Json IntArray(const int* values, int count) {
    Json array = Json::array();
    for (int i = 0; i < count; ++i)
        array.push_back(static_cast<std::int64_t>(values[i]));
    return array;
}

std::string Dump(const Json& value) {
    return value.dump(-1, ' ', true);
}

// The keys come out in the order they are set here, because Json is built on ordered_map.
// ReadVertex accepts them in any order but demands exactly this set, so a key added, renamed or
// dropped here must change there too.
Json VertexJson(const msVertex& v) {
    Json j = Json::object();
    j["position"] = FloatArray(v.position, 3);
    j["boneIndex"] = static_cast<std::int64_t>(v.boneIndex);
    j["boneIndices"] = IntArray(v.boneIndices, 3);
    j["boneWeights"] = IntArray(v.boneWeights, 3);
    return j;
}

// Corner data is nested by corner: normals is three arrays of three floats and texCoords three
// arrays of two. ReadTriangle checks those same lengths.
Json TriangleJson(const msTriangle& t) {
    Json j = Json::object();
    Json vertices = Json::array();
    for (unsigned short index : t.vertices)
        vertices.push_back(static_cast<std::uint64_t>(index));
    j["vertices"] = vertices;
    Json normals = Json::array();
    for (const auto& normal : t.normals)
        normals.push_back(FloatArray(normal, 3));
    j["normals"] = normals;
    Json texCoords = Json::array();
    for (const auto& texCoord : t.texCoords)
        texCoords.push_back(FloatArray(texCoord, 2));
    j["texCoords"] = texCoords;
    j["smoothingGroup"] = static_cast<std::int64_t>(t.smoothingGroup);
    return j;
}

// Names and comments must become UTF-8 before they enter a Json, because dump throws on a string
// that is not valid UTF-8. ReadText does the reverse.
Json BoneJson(const msBone& b) {
    Json j = Json::object();
    j["name"] = gmdc_host::Latin1ToUtf8(b.name);
    j["comment"] = gmdc_host::Latin1ToUtf8(b.comment);
    j["flags"] = static_cast<std::int64_t>(b.flags);
    j["position"] = FloatArray(b.position, 3);
    j["rotation"] = FloatArray(b.rotation, 3);
    return j;
}

// Writes a list with one record a line, so large models stay readable and
// diffable.
template <typename Container, typename ToJson>
void AppendList(std::string& out, const Container& records, ToJson toJson, const char* indent) {
    // An empty list stays on the line of its key as [], instead of opening a line that holds
    // nothing.
    if (records.empty()) {
        out += "[]";
        return;
    }
    out += "[";
    bool first = true;
    for (const auto& record : records) {
        // The separator goes before each record and not after it, so no comma is left behind the
        // last one. Two records give "[", a line with the first and a comma, then a line with the
        // second and "]".
        out += first ? "\n" : ",\n";
        out += indent;
        out += Dump(toJson(record));
        first = false;
    }
    out += "]";
}

// The outer structure is joined by hand and only names, comments and single records go through
// Dump; that gives one line a record without building one Json for the whole model. The braces,
// commas and keys written here must therefore stay valid JSON by themselves and match ReadModel
// and ReadMesh. A model without meshes and bones gives {"meshes":[], then a line break, then
// "bones":[]} and a final line break, 26 characters in all.
std::string ModelText(const msModel& model) {
    std::string out = "{\"meshes\":[";
    bool first = true;
    for (const msMesh& mesh : model.meshes) {
        out += first ? "\n" : ",\n";
        first = false;
        // Dump adds the quotes and escapes quotes, backslashes and control characters in the name.
        // Appending the name directly would break the JSON for such names.
        out += " {\"name\":" + Dump(gmdc_host::Latin1ToUtf8(mesh.name));
        out += ",\"comment\":" + Dump(gmdc_host::Latin1ToUtf8(mesh.comment));
        out += ",\"flags\":" + std::to_string(mesh.flags);
        out += ",\"vertices\":";
        AppendList(out, mesh.vertices, VertexJson, "  ");
        out += ",\"triangles\":";
        AppendList(out, mesh.triangles, TriangleJson, "  ");
        out += "}";
    }
    out += "],\n\"bones\":";
    AppendList(out, model.bones, BoneJson, " ");
    out += "}\n";
    return out;
}

// --- reading ---

// The reason a model could not be read, with where in the JSON it was found.
Status Fail(const std::string& path, const std::string& what) {
    // The top-level object has an empty path, so its failures start with "model: "; deeper ones
    // start with their place, as in "meshes[0].name: expected a string".
    return Failure((path.empty() ? std::string("model") : path) + ": " + what);
}

// Stops a reading function at the first failure of a step.
#define GMDC_READ(step)                                                                            \
    do {                                                                                           \
        if (Status status_ = (step); !status_.ok())                                                \
            return status_;                                                                        \
    } while (false)

// Member and Element build the place named in an error message. Element("meshes", 0) gives
// "meshes[0]", and Member of that with "vertices" gives "meshes[0].vertices".
std::string Member(const std::string& path, const char* key) {
    return path.empty() ? std::string(key) : path + "." + key;
}

std::string Element(const std::string& path, size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// Checks that value is an object with exactly these keys.
Status ExpectObject(const Json& value, const std::string& path,
                    std::initializer_list<const char*> keys) {
    // The whole list of keys is put in the message only here, where the value has no keys of its
    // own to compare with.
    if (!value.is_object()) {
        std::string list;
        for (const char* key : keys)
            list += std::string(list.empty() ? "" : ", ") + "\"" + key + "\"";
        return Fail(path, "expected an object with the keys " + list);
    }
    // This loop finds keys that are absent and the next one finds keys that are extra; together
    // they make the two sets equal. The reading functions depend on the first loop: they use [] on
    // a const Json, which is undefined for a key that is not there, so ExpectObject has to run
    // before any member is fetched.
    for (const char* key : keys)
        if (value.find(key) == value.end())
            return Fail(path, std::string("missing key \"") + key + "\"");
    for (auto it = value.begin(); it != value.end(); ++it) {
        bool known = false;
        for (const char* key : keys)
            known = known || it.key() == key;
        if (!known)
            return Fail(path, "unknown key \"" + it.key() + "\"");
    }
    return {};
}

// Checks the type but not the length, for lists that may hold any number of records. Arrays of
// fixed length are checked where they are read.
Status ExpectArray(const Json& value, const std::string& path, const char* what) {
    if (!value.is_array())
        return Fail(path, std::string("expected an array of ") + what);
    return {};
}

// Takes integers as well as floats, so a hand-written 1 is as good as 1.0. The three strings must
// match exactly, in lower case; on false, out is left as it was.
bool ToFloat(const Json& value, float* out) {
    if (value.is_number()) {
        *out = value.get<float>();
        return true;
    }
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        if (s == "nan")
            *out = std::numeric_limits<float>::quiet_NaN();
        else if (s == "inf")
            *out = std::numeric_limits<float>::infinity();
        else if (s == "-inf")
            *out = -std::numeric_limits<float>::infinity();
        else
            return false;
        return true;
    }
    return false;
}

Status ReadFloats(const Json& value, const std::string& path, float* out, size_t count) {
    const std::string what = "an array of " + std::to_string(count) + " numbers";
    // The length is compared before any element is touched, so the loop can neither run past the
    // array nor leave part of out unset. If a later element fails, the earlier ones have been
    // stored already; that does no harm because ModelFromText throws away the whole model on any
    // failure.
    if (!value.is_array() || value.size() != count)
        return Fail(path, "expected " + what);
    for (size_t i = 0; i < count; ++i)
        if (!ToFloat(value[i], &out[i]))
            return Fail(path, "expected " + what + " (\"nan\", \"inf\" and \"-inf\" allowed)");
    return {};
}

// Stores an integer between low and high in out. The parser keeps 5 as unsigned and -5 as signed,
// while 5.0 or a number beyond 64 bits is a float and is refused. After false the content of out
// means nothing, so callers use it only after true. high must not be negative, because it is
// compared as an unsigned value.
bool ToInt(const Json& value, std::int64_t low, std::int64_t high, std::int64_t* out) {
    // The unsigned case has to come first, since is_number_integer is true for unsigned numbers
    // too. The upper limit is tested before the cast: 18446744073709551615 would otherwise turn
    // into -1 and pass as an int.
    if (value.is_number_unsigned()) {
        const std::uint64_t u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(high))
            return false;
        *out = static_cast<std::int64_t>(u);
    } else if (value.is_number_integer()) {
        *out = value.get<std::int64_t>();
    } else {
        return false;
    }
    // For the signed case this is the only range check; for the unsigned one it still applies low.
    return *out >= low && *out <= high;
}

// 2 to the 30th, 1073741824 bytes. The message for kTooLarge in msHost_ReadModelJson spells this
// limit out as 1 GiB, so the two must change together.
constexpr size_t kMaxJsonBytes = size_t(1) << 30;

// The limits are held in 64 bits so that ToInt can compare a parsed number before it is narrowed
// to int.
constexpr std::int64_t kIntLow = std::numeric_limits<int>::min();
constexpr std::int64_t kIntHigh = std::numeric_limits<int>::max();

Status ReadInt(const Json& value, const std::string& path, int* out) {
    std::int64_t n = 0;
    if (!ToInt(value, kIntLow, kIntHigh, &n))
        return Fail(path, "expected an integer from -2147483648 to 2147483647");
    *out = static_cast<int>(n);
    return {};
}

// Unlike ReadFloats, a bad element is reported with its own index, for example
// "meshes[0].vertices[2].boneIndices[1]", while a wrong length is reported for the array as a
// whole.
Status ReadInts(const Json& value, const std::string& path, int* out, size_t count) {
    if (!value.is_array() || value.size() != count)
        return Fail(path, "expected an array of " + std::to_string(count) + " integers");
    for (size_t i = 0; i < count; ++i) {
        std::int64_t n = 0;
        if (!ToInt(value[i], kIntLow, kIntHigh, &n))
            return Fail(Element(path, i), "expected an integer from -2147483648 to 2147483647");
        out[i] = static_cast<int>(n);
    }
    return {};
}

// Decodes the JSON text's characters back into bytes, cut to size - 1.
Status ReadText(const Json& value, const std::string& path, char* out, int size) {
    if (!value.is_string())
        return Fail(path, "expected a string");
    const std::string& s = value.get_ref<const std::string&>();
    // The parser has checked the UTF-8 already; only the range is ours to check.
    const std::optional<std::string> bytes = gmdc_host::Utf8ToLatin1(s);
    if (!bytes)
        return Fail(path, "character above U+00FF (texts are single-byte)");
    // CopyCut stops at the first zero byte as well as at size - 1, so a text with an escaped
    // U+0000 in it is kept up to that character. Too long a text is shortened and not refused.
    model_store::CopyCut(out, size, bytes->c_str());
    return {};
}

Status ReadVertex(const Json& value, const std::string& path, msVertex& v) {
    // GMDC_READ returns from this function at the first failure, so the lines below may take for
    // granted that all four keys exist. The same holds for the other record readers.
    GMDC_READ(ExpectObject(value, path, {"position", "boneIndex", "boneIndices", "boneWeights"}));
    GMDC_READ(ReadFloats(value["position"], Member(path, "position"), v.position, 3));
    GMDC_READ(ReadInt(value["boneIndex"], Member(path, "boneIndex"), &v.boneIndex));
    GMDC_READ(ReadInts(value["boneIndices"], Member(path, "boneIndices"), v.boneIndices, 3));
    GMDC_READ(ReadInts(value["boneWeights"], Member(path, "boneWeights"), v.boneWeights, 3));
    return {};
}

Status ReadTriangle(const Json& value, const std::string& path, msTriangle& t) {
    GMDC_READ(ExpectObject(value, path, {"vertices", "normals", "texCoords", "smoothingGroup"}));
    const Json& vertices = value["vertices"];
    const std::string vertexPath = Member(path, "vertices");
    if (!vertices.is_array() || vertices.size() != 3)
        return Fail(vertexPath, "expected an array of 3 vertex indices");
    for (size_t i = 0; i < 3; ++i) {
        std::int64_t n = 0;
        // Vertex indices are stored as unsigned short, so the range is narrower than for ReadInt:
        // 65535 is accepted, while 65536, which the cast would turn into 0, is refused. Whether
        // the mesh has a vertex with that index is not checked.
        if (!ToInt(vertices[i], 0, 65535, &n))
            return Fail(Element(vertexPath, i), "expected a vertex index from 0 to 65535");
        t.vertices[i] = static_cast<unsigned short>(n);
    }
    const Json& normals = value["normals"];
    const std::string normalPath = Member(path, "normals");
    if (!normals.is_array() || normals.size() != 3)
        return Fail(normalPath, "expected an array of 3 normals");
    // The outer loop is safe to index because the length of 3 was checked just above; ReadFloats
    // then checks the inner length, 3 here and 2 for the texture coordinates.
    for (size_t i = 0; i < 3; ++i)
        GMDC_READ(ReadFloats(normals[i], Element(normalPath, i), t.normals[i], 3));
    const Json& texCoords = value["texCoords"];
    const std::string texCoordPath = Member(path, "texCoords");
    if (!texCoords.is_array() || texCoords.size() != 3)
        return Fail(texCoordPath, "expected an array of 3 texture coordinates");
    for (size_t i = 0; i < 3; ++i)
        GMDC_READ(ReadFloats(texCoords[i], Element(texCoordPath, i), t.texCoords[i], 2));
    GMDC_READ(ReadInt(value["smoothingGroup"], Member(path, "smoothingGroup"), &t.smoothingGroup));
    return {};
}

// Fills a mesh that ReadModel has already appended to the model, so a failure halfway leaves a
// partly read mesh there. The caller must then drop the model, as ModelFromText does.
Status ReadMesh(const Json& value, const std::string& path, msMesh& mesh) {
    GMDC_READ(ExpectObject(value, path, {"name", "comment", "flags", "vertices", "triangles"}));
    GMDC_READ(ReadText(value["name"], Member(path, "name"), mesh.name, kHostNameSize));
    GMDC_READ(ReadText(value["comment"], Member(path, "comment"), mesh.comment, kHostCommentSize));
    GMDC_READ(ReadInt(value["flags"], Member(path, "flags"), &mesh.flags));
    const std::string vertexPath = Member(path, "vertices");
    GMDC_READ(ExpectArray(value["vertices"], vertexPath, "vertices"));
    const Json& vertices = value["vertices"];
    // Each record is appended first and then read in place through the reference emplace_back
    // returns. That reference is used only for this one call, so it does not matter if the next
    // append moves the records.
    for (size_t i = 0; i < vertices.size(); ++i)
        GMDC_READ(ReadVertex(vertices[i], Element(vertexPath, i), mesh.vertices.emplace_back()));
    const std::string trianglePath = Member(path, "triangles");
    GMDC_READ(ExpectArray(value["triangles"], trianglePath, "triangles"));
    const Json& triangles = value["triangles"];
    for (size_t i = 0; i < triangles.size(); ++i)
        GMDC_READ(
            ReadTriangle(triangles[i], Element(trianglePath, i), mesh.triangles.emplace_back()));
    return {};
}

Status ReadBone(const Json& value, const std::string& path, msBone& bone) {
    GMDC_READ(ExpectObject(value, path, {"name", "comment", "flags", "position", "rotation"}));
    GMDC_READ(ReadText(value["name"], Member(path, "name"), bone.name, kHostNameSize));
    GMDC_READ(ReadText(value["comment"], Member(path, "comment"), bone.comment, kHostCommentSize));
    GMDC_READ(ReadInt(value["flags"], Member(path, "flags"), &bone.flags));
    GMDC_READ(ReadFloats(value["position"], Member(path, "position"), bone.position, 3));
    GMDC_READ(ReadFloats(value["rotation"], Member(path, "rotation"), bone.rotation, 3));
    return {};
}

// The top of the reading side: it passes an empty path for the outer object and starts the paths
// of everything below with "meshes" or "bones".
Status ReadModel(const Json& value, msModel& model) {
    GMDC_READ(ExpectObject(value, "", {"meshes", "bones"}));
    GMDC_READ(ExpectArray(value["meshes"], "meshes", "meshes"));
    const Json& meshes = value["meshes"];
    // msModel_GetMeshCount hands the number of meshes out as an int, so a longer list could not be
    // counted or indexed.
    if (meshes.size() > static_cast<size_t>(kIntHigh))
        return Fail("meshes", "too many meshes");
    for (size_t i = 0; i < meshes.size(); ++i)
        GMDC_READ(ReadMesh(meshes[i], Element("meshes", i), model.meshes.emplace_back()));
    GMDC_READ(ExpectArray(value["bones"], "bones", "bones"));
    const Json& bones = value["bones"];
    for (size_t i = 0; i < bones.size(); ++i)
        GMDC_READ(ReadBone(bones[i], Element("bones", i), model.bones.emplace_back()));
    return {};
}

#undef GMDC_READ

// CopyCut cuts a message that does not fit, always terminates it, and does nothing for a null
// error or a size of 0 or less, so callers who want no message may pass null.
void SetError(char* error, int errorSize, const std::string& message) {
    model_store::CopyCut(error, errorSize, message.c_str());
}

// Shared by the two public readers: parses the text, fills a new model and registers it, so that
// callers see either a complete live model or null. source is put before each message when it is
// not empty. Building a message can itself run out of memory inside a catch block, and that
// exception leaves this function; both callers catch it.
msModel* ModelFromText(std::string_view text, const std::string& source, char* error,
                       int errorSize) {
    const std::string prefix = source.empty() ? "" : source + ": ";
    try {
        Json value;
        // The inner try tells bad JSON apart from other failures. Besides syntax errors it catches
        // numbers too large for a float, which the parser reports by throwing.
        try {
            value = Json::parse(text.begin(), text.end());
        } catch (const Json::exception& e) {
            SetError(error, errorSize, prefix + "not valid JSON: " + e.what());
            return nullptr;
        }
        // Until Register is called the model belongs to this function alone, which is why both the
        // throwing and the failing path delete it directly. msHost_FreeModel would ignore it, as
        // it is not in the registry yet.
        msModel* model = new msModel;
        Status read;
        try {
            read = ReadModel(value, *model);
        } catch (...) {
            delete model;
            // Thrown on to the outer handlers, which turn it into a message and a null result.
            throw;
        }
        if (!read.ok()) {
            delete model;
            SetError(error, errorSize, prefix + read.message());
            return nullptr;
        }
        // From here the registry owns the model. Register has already deleted it when it returns
        // null, so a delete here would free it twice.
        model = model_store::Register(model);
        if (model == nullptr)
            SetError(error, errorSize, prefix + "out of memory");
        else
            SetError(error, errorSize, "");
        return model;
    } catch (const std::bad_alloc&) {
        SetError(error, errorSize, prefix + "out of memory");
    } catch (...) {
        SetError(error, errorSize, prefix + "cannot be read as a model");
    }
    return nullptr;
}

} // namespace

extern "C" {

int msHost_WriteModelJson(msModel* model, const char* path, char* error, int errorSize) {
    // The liveness test compares addresses and does not follow the pointer, so a released handle
    // ends here with an error and is never read.
    if (!msHost_IsLive(model) || path == nullptr) {
        SetError(error, errorSize, "no model or no path");
        return -1;
    }
    try {
        // The full text is built before the file is touched, so running out of memory at this
        // point leaves an older file as it was.
        const std::string text = ModelText(*model);
        // Written whole or not at all: a partial model file would only mislead
        // whoever reads it next, and a failed write keeps the older file.
        bool created = false;
        // created tells which step failed, and only the wording of the message depends on it.
        if (gmdc::WriteWholeFile(path, text.data(), text.size(), "model-json", &created) != 0) {
            SetError(error, errorSize,
                     std::string(path) + (created ? ": cannot be written" : ": cannot be created"));
            return -1;
        }
        SetError(error, errorSize, "");
        return 0;
    } catch (...) {
        SetError(error, errorSize, "out of memory");
        return -1;
    }
}

// Meant to be called twice: first with a null buffer for the length, then with a buffer of that
// length plus 1 for the terminator. The result is the full length even when the copy was cut: a
// text of 100 characters and a size of 50 give 49 characters and the result 100.
int msHost_ModelJsonText(msModel* model, char* buffer, int size) {
    if (!msHost_IsLive(model))
        return 0;
    try {
        const std::string text = ModelText(*model);
        // The length is returned as an int, so a longer text gives 0, the same answer as a
        // failure.
        if (text.size() > static_cast<size_t>(kIntHigh))
            return 0;
        if (buffer != nullptr)
            model_store::CopyCut(buffer, size, text.c_str());
        return static_cast<int>(text.size());
    } catch (...) {
        return 0;
    }
}

msModel* msHost_ReadModelJsonText(const char* text, char* error, int errorSize) {
    if (text == nullptr) {
        SetError(error, errorSize, "no text");
        return nullptr;
    }
    try {
        // The empty source leaves the messages without a file name in front. The text is measured
        // up to its terminator here.
        return ModelFromText(text, "", error, errorSize);
    } catch (...) {
        SetError(error, errorSize, "out of memory");
        return nullptr;
    }
}

msModel* msHost_ReadModelJson(const char* path, char* error, int errorSize) {
    if (path == nullptr) {
        SetError(error, errorSize, "no path");
        return nullptr;
    }
    try {
        // Far beyond any model the plug-ins can handle; it also keeps an
        // endless source such as a device from being read forever.
        const gmdc::WholeFile read = gmdc::ReadWholeFile(path, kMaxJsonBytes);
        // Every problem returns from within the switch, so the code after it sees only a file that
        // was read completely.
        switch (read.problem) {
        case gmdc::WholeFileProblem::kNone:
            break;
        case gmdc::WholeFileProblem::kCannotOpen:
            SetError(error, errorSize, std::string(path) + ": cannot be opened");
            return nullptr;
        case gmdc::WholeFileProblem::kCannotRead:
            SetError(error, errorSize, std::string(path) + ": cannot be read");
            return nullptr;
        case gmdc::WholeFileProblem::kTooLarge:
            SetError(error, errorSize, std::string(path) + ": larger than 1 GiB");
            return nullptr;
        case gmdc::WholeFileProblem::kOutOfMemory:
            SetError(error, errorSize, "out of memory");
            return nullptr;
        }
        // The view points into read.bytes without copying, so read has to stay alive until
        // ModelFromText returns. The length is passed along, so the bytes need no terminator.
        const std::string_view text(reinterpret_cast<const char*>(read.bytes.data()),
                                    read.bytes.size());
        return ModelFromText(text, path, error, errorSize);
    } catch (...) {
        SetError(error, errorSize, "out of memory");
        return nullptr;
    }
}

} // extern "C"
