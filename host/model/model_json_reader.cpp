// Reads the model JSON (model_json.h) in one streaming pass: the JSON parser
// reports each value as it meets it, and each value goes straight into the
// model's records, so no tree of the whole text is ever built.
//
// The messages are those of a reader that checks a whole tree: where a text
// has more than one fault, the one named is the one such a reader meets first.
// A text that is not JSON says so, whatever else is wrong with it (the parser
// goes on to the end after a fault of the model). Within a record, a missing
// and then an unknown key come before the faults of the record's values, and
// the values' faults in the order of the format's keys; an array of a fixed
// length names a wrong length before the faults of its items; a list names its
// first bad item.
//
// Only the records of the format are followed (seven levels deep); what lies
// deeper, or under an unknown key, is skipped with a counter, so no input sets
// the reader's memory beyond the model it holds.
#include "model_json_reader.h"

#include "latin1_text.h"
#include "model_store.h"

#include <nlohmann/json.hpp>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace model_json {
namespace {

using gmdc_host::Failure;
using gmdc_host::Status;

// Floats are parsed as single precision straight from their text, so every
// float reads back to the bits it was written from.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

constexpr std::int64_t kIntLow = std::numeric_limits<int>::min();
constexpr std::int64_t kIntHigh = std::numeric_limits<int>::max();
constexpr const char* kIntExpected = "expected an integer from -2147483648 to 2147483647";

// The values of the format: its records, its arrays and its scalars.
enum class Kind : std::uint8_t {
    kModel,
    kMeshList,
    kMesh,
    kVertexList,
    kVertex,
    kTriangleList,
    kTriangle,
    kBoneList,
    kBone,
    kFloats3,   // three numbers
    kFloats2,   // two numbers
    kInts3,     // three integers
    kIndices,   // a triangle's three vertex indices
    kNormals,   // three kFloats3
    kTexCoords, // three kFloats2
    kFloat,
    kInt,
    kIndex,
    kText,
};

bool IsRecord(Kind kind) {
    return kind == Kind::kModel || kind == Kind::kMesh || kind == Kind::kVertex ||
           kind == Kind::kTriangle || kind == Kind::kBone;
}

bool IsList(Kind kind) {
    return kind == Kind::kMeshList || kind == Kind::kVertexList || kind == Kind::kTriangleList ||
           kind == Kind::kBoneList;
}

bool IsScalar(Kind kind) {
    return kind == Kind::kFloat || kind == Kind::kInt || kind == Kind::kIndex ||
           kind == Kind::kText;
}

// A record's keys, in the order the format gives them, and what each holds.
struct Key {
    const char* name;
    Kind kind;
};
constexpr size_t kMaxKeys = 5;
struct Keys {
    std::array<Key, kMaxKeys> keys;
    size_t count;
};

const Keys& KeysOf(Kind record) {
    static const Keys model = {{{{"meshes", Kind::kMeshList}, {"bones", Kind::kBoneList}}}, 2};
    static const Keys mesh = {{{{"name", Kind::kText},
                                {"comment", Kind::kText},
                                {"flags", Kind::kInt},
                                {"vertices", Kind::kVertexList},
                                {"triangles", Kind::kTriangleList}}},
                              5};
    static const Keys vertex = {{{{"position", Kind::kFloats3},
                                  {"boneIndex", Kind::kInt},
                                  {"boneIndices", Kind::kInts3},
                                  {"boneWeights", Kind::kInts3}}},
                                4};
    static const Keys triangle = {{{{"vertices", Kind::kIndices},
                                    {"normals", Kind::kNormals},
                                    {"texCoords", Kind::kTexCoords},
                                    {"smoothingGroup", Kind::kInt}}},
                                  4};
    static const Keys bone = {{{{"name", Kind::kText},
                                {"comment", Kind::kText},
                                {"flags", Kind::kInt},
                                {"position", Kind::kFloats3},
                                {"rotation", Kind::kFloats3}}},
                              5};
    switch (record) {
    case Kind::kModel:
        return model;
    case Kind::kMesh:
        return mesh;
    case Kind::kVertex:
        return vertex;
    case Kind::kTriangle:
        return triangle;
    default:
        return bone;
    }
}

// What an array holds and how long it must be (0: a list of any length).
Kind ItemOf(Kind array) {
    switch (array) {
    case Kind::kMeshList:
        return Kind::kMesh;
    case Kind::kVertexList:
        return Kind::kVertex;
    case Kind::kTriangleList:
        return Kind::kTriangle;
    case Kind::kBoneList:
        return Kind::kBone;
    case Kind::kFloats3:
    case Kind::kFloats2:
        return Kind::kFloat;
    case Kind::kInts3:
        return Kind::kInt;
    case Kind::kIndices:
        return Kind::kIndex;
    case Kind::kNormals:
        return Kind::kFloats3;
    default:
        return Kind::kFloats2;
    }
}

size_t LengthOf(Kind array) {
    return array == Kind::kFloats2 ? 2 : IsList(array) ? 0 : 3;
}

// The message for a value that is not of its kind.
std::string Expected(Kind kind) {
    switch (kind) {
    case Kind::kMeshList:
        return "expected an array of meshes";
    case Kind::kVertexList:
        return "expected an array of vertices";
    case Kind::kTriangleList:
        return "expected an array of triangles";
    case Kind::kBoneList:
        return "expected an array of bones";
    case Kind::kFloats3:
        return "expected an array of 3 numbers";
    case Kind::kFloats2:
        return "expected an array of 2 numbers";
    case Kind::kInts3:
        return "expected an array of 3 integers";
    case Kind::kIndices:
        return "expected an array of 3 vertex indices";
    case Kind::kNormals:
        return "expected an array of 3 normals";
    case Kind::kTexCoords:
        return "expected an array of 3 texture coordinates";
    case Kind::kInt:
        return kIntExpected;
    case Kind::kIndex:
        return "expected a vertex index from 0 to 65535";
    case Kind::kText:
        return "expected a string";
    case Kind::kFloat:
        // A float's fault is named as its array's (ScalarFault).
        return "expected a number";
    default: {
        std::string list;
        const Keys& keys = KeysOf(kind);
        for (size_t i = 0; i < keys.count; ++i)
            list += std::string(i == 0 ? "" : ", ") + "\"" + keys.keys[i].name + "\"";
        return "expected an object with the keys " + list;
    }
    }
}

// One scalar as the parser reported it.
struct Scalar {
    enum Type { kOther, kInteger, kUnsigned, kFloat, kString } type = kOther;
    std::int64_t integer = 0;
    std::uint64_t unsigned_ = 0;
    float number = 0;
    const std::string* text = nullptr;
};

std::optional<float> ToFloat(const Scalar& v) {
    switch (v.type) {
    case Scalar::kInteger:
        return static_cast<float>(v.integer);
    case Scalar::kUnsigned:
        return static_cast<float>(v.unsigned_);
    case Scalar::kFloat:
        return v.number;
    case Scalar::kString:
        if (*v.text == "nan")
            return std::numeric_limits<float>::quiet_NaN();
        if (*v.text == "inf")
            return std::numeric_limits<float>::infinity();
        if (*v.text == "-inf")
            return -std::numeric_limits<float>::infinity();
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> ToInt(const Scalar& v, std::int64_t low, std::int64_t high) {
    std::int64_t n = 0;
    if (v.type == Scalar::kUnsigned) {
        if (v.unsigned_ > static_cast<std::uint64_t>(high))
            return std::nullopt;
        n = static_cast<std::int64_t>(v.unsigned_);
    } else if (v.type == Scalar::kInteger) {
        n = v.integer;
    } else {
        return std::nullopt;
    }
    if (n < low || n > high)
        return std::nullopt;
    return n;
}

// An object or array being read, with where its values go and the faults
// found in it so far.
struct Frame {
    Kind kind = Kind::kModel;
    size_t place = 0;  // its key's rank in the parent record, or its index in the parent array
    size_t items = 0;  // an array's items so far
    unsigned seen = 0; // a record's keys met so far, one bit each
    int next = -1;     // a record: the rank of the key whose value comes next (-1: unknown)
    bool anyUnknown = false; // a record has an unknown key ...
    std::string unknown;     // ... and this is the first one
    // A record's faults, one for each key's value; an array's first fault.
    std::array<std::string, kMaxKeys> faults;

    // Where the values go (the one that fits the kind).
    msMesh* mesh = nullptr;
    msVertex* vertex = nullptr;
    msTriangle* triangle = nullptr;
    msBone* bone = nullptr;
    float* floats = nullptr;
    int* ints = nullptr;
    unsigned short* indices = nullptr;
};

// The handler of the parser's events (nlohmann's SAX interface).
class Reader {
  public:
    explicit Reader(msModel& model) : model_(model) {}

    // The text's fault, or success.
    Status Finish() const {
        if (!syntax_.empty())
            return Failure("not valid JSON: " + syntax_);
        if (!fault_.empty())
            return Failure(fault_);
        return {};
    }

    bool null() { return OnScalar(Scalar{}); }
    bool boolean(bool) { return OnScalar(Scalar{}); }
    bool number_integer(std::int64_t value) {
        Scalar v;
        v.type = Scalar::kInteger;
        v.integer = value;
        return OnScalar(v);
    }
    bool number_unsigned(std::uint64_t value) {
        Scalar v;
        v.type = Scalar::kUnsigned;
        v.unsigned_ = value;
        return OnScalar(v);
    }
    bool number_float(float value, const std::string&) {
        Scalar v;
        v.type = Scalar::kFloat;
        v.number = value;
        return OnScalar(v);
    }
    bool string(std::string& value) {
        Scalar v;
        v.type = Scalar::kString;
        v.text = &value;
        return OnScalar(v);
    }
    bool binary(Json::binary_t&) { return OnScalar(Scalar{}); }

    bool start_object(std::size_t) { return OnOpen(true); }
    bool start_array(std::size_t) { return OnOpen(false); }
    bool end_object() { return OnClose(); }
    bool end_array() { return OnClose(); }

    bool key(std::string& name) {
        if (skip_ > 0)
            return true;
        Frame& record = stack_.back();
        const Keys& keys = KeysOf(record.kind);
        record.next = -1;
        for (size_t i = 0; i < keys.count; ++i) {
            if (name == keys.keys[i].name) {
                record.next = static_cast<int>(i);
                break;
            }
        }
        if (record.next < 0) {
            if (!record.anyUnknown)
                record.unknown = name;
            record.anyUnknown = true;
            return true;
        }
        const unsigned bit = 1u << record.next;
        if (record.seen & bit) {
            // A key given twice counts with its last value: what the first
            // one held or got wrong is forgotten.
            record.faults[static_cast<size_t>(record.next)].clear();
            ForgetList(record, static_cast<size_t>(record.next));
        }
        record.seen |= bit;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        syntax_ = e.what();
        return false;
    }

  private:
    // What the next value must be, where it sits in its parent, and whether it
    // is to be read at all.
    struct Slot {
        Kind kind;
        size_t place;
        bool read;
    };

    Slot NextSlot() const {
        if (stack_.empty())
            return {Kind::kModel, 0, !done_};
        const Frame& parent = stack_.back();
        if (IsRecord(parent.kind)) {
            if (parent.next < 0)
                return {Kind::kText, 0, false};
            const size_t rank = static_cast<size_t>(parent.next);
            return {KeysOf(parent.kind).keys[rank].kind, rank, true};
        }
        // An array reads items up to its first fault; a fixed array no more
        // items than it holds.
        const size_t length = LengthOf(parent.kind);
        const bool read = parent.faults[0].empty() && (length == 0 || parent.items < length);
        return {ItemOf(parent.kind), parent.items, read};
    }

    static void Append(std::string& path, const Frame& parent, size_t place) {
        if (IsRecord(parent.kind)) {
            const char* name = KeysOf(parent.kind).keys[place].name;
            path = path.empty() ? std::string(name) : path + "." + name;
        } else {
            path += "[" + std::to_string(place) + "]";
        }
    }

    static std::string Located(const std::string& path, const std::string& what) {
        return (path.empty() ? std::string("model") : path) + ": " + what;
    }

    // The path of the frame at depth (the root is "").
    std::string FramePath(size_t depth) const {
        std::string path;
        for (size_t i = 1; i <= depth; ++i)
            Append(path, stack_[i - 1], stack_[i].place);
        return path;
    }

    // A fault of the value at place in the top frame (or of the whole text
    // when there is no frame).
    void Fault(size_t place, const std::string& message) {
        if (stack_.empty()) {
            if (fault_.empty())
                fault_ = message;
            return;
        }
        Frame& parent = stack_.back();
        std::string& slot = parent.faults[IsRecord(parent.kind) ? place : 0];
        if (slot.empty())
            slot = message;
    }

    // The fault of a value that is not the scalar slot wants.
    void ScalarFault(const Slot& slot) {
        if (slot.kind == Kind::kFloat) {
            // The fault is the array's: its path and its length.
            Fault(slot.place, Located(FramePath(stack_.size() - 1),
                                      Expected(stack_.back().kind) +
                                          " (\"nan\", \"inf\" and \"-inf\" allowed)"));
            return;
        }
        Fault(slot.place, ChildMessage(slot.place, Expected(slot.kind)));
    }

    // The message for the value at place in the top frame.
    std::string ChildMessage(size_t place, const std::string& what) const {
        std::string path = FramePath(stack_.empty() ? 0 : stack_.size() - 1);
        if (!stack_.empty())
            Append(path, stack_.back(), place);
        return Located(path, what);
    }

    bool OnScalar(const Scalar& v) {
        if (skip_ > 0)
            return true;
        const Slot slot = NextSlot();
        if (!stack_.empty() && !IsRecord(stack_.back().kind))
            ++stack_.back().items;
        if (!slot.read)
            return true;
        if (!IsScalar(slot.kind)) {
            Fault(slot.place, ChildMessage(slot.place, Expected(slot.kind)));
            if (stack_.empty())
                done_ = true;
            return true;
        }
        Frame& parent = stack_.back();
        switch (slot.kind) {
        case Kind::kFloat: {
            const std::optional<float> f = ToFloat(v);
            if (!f) {
                ScalarFault(slot);
                return true;
            }
            parent.floats[slot.place] = *f;
            return true;
        }
        case Kind::kInt: {
            const std::optional<std::int64_t> n = ToInt(v, kIntLow, kIntHigh);
            if (!n) {
                ScalarFault(slot);
                return true;
            }
            IntTarget(parent, slot.place) = static_cast<int>(*n);
            return true;
        }
        case Kind::kIndex: {
            const std::optional<std::int64_t> n = ToInt(v, 0, 65535);
            if (!n) {
                ScalarFault(slot);
                return true;
            }
            parent.indices[slot.place] = static_cast<unsigned short>(*n);
            return true;
        }
        default: {
            if (v.type != Scalar::kString) {
                ScalarFault(slot);
                return true;
            }
            // The parser has checked the UTF-8 already; only the range is ours
            // to check.
            const std::optional<std::string> bytes = gmdc_host::Utf8ToLatin1(*v.text);
            if (!bytes) {
                Fault(slot.place,
                      ChildMessage(slot.place, "character above U+00FF (texts are single-byte)"));
                return true;
            }
            const bool comment = slot.place == 1;
            char* target = parent.mesh ? (comment ? parent.mesh->comment : parent.mesh->name)
                                       : (comment ? parent.bone->comment : parent.bone->name);
            model_store::CopyCut(target, comment ? kHostCommentSize : kHostNameSize,
                                 bytes->c_str());
            return true;
        }
        }
    }

    // Where an integer at place in a record or an array of integers goes.
    static int& IntTarget(Frame& parent, size_t place) {
        switch (parent.kind) {
        case Kind::kMesh:
            return parent.mesh->flags;
        case Kind::kBone:
            return parent.bone->flags;
        case Kind::kVertex:
            return parent.vertex->boneIndex;
        case Kind::kTriangle:
            return parent.triangle->smoothingGroup;
        default:
            return parent.ints[place];
        }
    }

    bool OnOpen(bool object) {
        if (skip_ > 0) {
            ++skip_;
            return true;
        }
        const Slot slot = NextSlot();
        if (!stack_.empty() && !IsRecord(stack_.back().kind))
            ++stack_.back().items;
        if (!slot.read) {
            skip_ = 1;
            return true;
        }
        const bool fits = IsRecord(slot.kind) ? object : !object && !IsScalar(slot.kind);
        if (!fits) {
            if (IsScalar(slot.kind))
                ScalarFault(slot);
            else
                Fault(slot.place, ChildMessage(slot.place, Expected(slot.kind)));
            if (stack_.empty())
                done_ = true;
            skip_ = 1;
            return true;
        }
        Frame frame;
        frame.kind = slot.kind;
        frame.place = slot.place;
        if (!Bind(frame)) {
            skip_ = 1;
            return true;
        }
        stack_.push_back(std::move(frame));
        return true;
    }

    // Makes the record the new frame stands for and points the frame at it;
    // false (after the fault) when its list is full.
    bool Bind(Frame& frame) {
        Frame* parent = stack_.empty() ? nullptr : &stack_.back();
        switch (frame.kind) {
        case Kind::kModel:
            return true;
        case Kind::kMesh:
            if (model_.meshes.size() >= static_cast<size_t>(kIntHigh))
                return TooMany("meshes");
            frame.mesh = &model_.meshes.emplace_back();
            return true;
        case Kind::kBone:
            if (model_.bones.size() >= static_cast<size_t>(kIntHigh))
                return TooMany("bones");
            frame.bone = &model_.bones.emplace_back();
            return true;
        case Kind::kVertex: {
            msMesh& mesh = *stack_[stack_.size() - 2].mesh;
            if (mesh.vertices.size() >= static_cast<size_t>(kIntHigh))
                return TooMany("vertices");
            frame.vertex = &mesh.vertices.emplace_back();
            return true;
        }
        case Kind::kTriangle: {
            msMesh& mesh = *stack_[stack_.size() - 2].mesh;
            if (mesh.triangles.size() >= static_cast<size_t>(kIntHigh))
                return TooMany("triangles");
            frame.triangle = &mesh.triangles.emplace_back();
            return true;
        }
        case Kind::kFloats3:
        case Kind::kFloats2:
            frame.floats = FloatTarget(*parent);
            return true;
        case Kind::kInts3:
            frame.ints =
                frame.place == 2 ? parent->vertex->boneIndices : parent->vertex->boneWeights;
            return true;
        case Kind::kIndices:
            frame.indices = parent->triangle->vertices;
            return true;
        default:
            return true;
        }
    }

    // Where a float array goes: a vertex's or bone's position, a bone's
    // rotation, or one corner's normal or texture coordinate.
    float* FloatTarget(Frame& parent) const {
        switch (parent.kind) {
        case Kind::kVertex:
            return parent.vertex->position;
        case Kind::kBone:
            return parent.next == 3 ? parent.bone->position : parent.bone->rotation;
        default: {
            msTriangle& triangle = *stack_[stack_.size() - 2].triangle;
            return parent.kind == Kind::kNormals ? triangle.normals[parent.items - 1]
                                                 : triangle.texCoords[parent.items - 1];
        }
        }
    }

    // The fault of a list (the top frame) that already holds INT_MAX records.
    bool TooMany(const char* what) {
        Fault(0, Located(FramePath(stack_.size() - 1), std::string("too many ") + what));
        return false;
    }

    // A list given again under the same key starts empty.
    void ForgetList(Frame& record, size_t rank) {
        const Kind kind = KeysOf(record.kind).keys[rank].kind;
        if (kind == Kind::kMeshList)
            model_.meshes.clear();
        else if (kind == Kind::kBoneList)
            model_.bones.clear();
        else if (kind == Kind::kVertexList)
            record.mesh->vertices.clear();
        else if (kind == Kind::kTriangleList)
            record.mesh->triangles.clear();
    }

    bool OnClose() {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        Frame& frame = stack_.back();
        std::string fault;
        if (IsRecord(frame.kind)) {
            const Keys& keys = KeysOf(frame.kind);
            for (size_t i = 0; i < keys.count && fault.empty(); ++i)
                if (!(frame.seen & (1u << i)))
                    fault = Located(FramePath(stack_.size() - 1),
                                    std::string("missing key \"") + keys.keys[i].name + "\"");
            if (fault.empty() && frame.anyUnknown)
                fault =
                    Located(FramePath(stack_.size() - 1), "unknown key \"" + frame.unknown + "\"");
            for (size_t i = 0; i < keys.count && fault.empty(); ++i)
                fault = frame.faults[i];
        } else {
            const size_t length = LengthOf(frame.kind);
            if (length != 0 && frame.items != length)
                fault = Located(FramePath(stack_.size() - 1), Expected(frame.kind));
            else
                fault = frame.faults[0];
        }
        const size_t place = frame.place;
        stack_.pop_back();
        if (!fault.empty())
            Fault(place, fault);
        if (stack_.empty())
            done_ = true;
        return true;
    }

    msModel& model_;
    std::vector<Frame> stack_; // at most seven frames: deeper values are skipped
    size_t skip_ = 0;          // the depth of the value being skipped (0: none)
    bool done_ = false;        // the top value has been read
    std::string fault_;        // the model's first fault
    std::string syntax_;       // the JSON parser's fault
};

} // namespace

Status ReadModelText(std::string_view text, msModel& model, const ReadAheadPlan& ahead) {
    if (ReadCanonicalModelText(text, model, ahead))
        return {};
    Reader reader(model);
    Json::sax_parse(text.begin(), text.end(), &reader);
    return reader.Finish();
}

} // namespace model_json
