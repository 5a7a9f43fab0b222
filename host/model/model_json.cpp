// The model JSON (model_json.h): the writer and the entry points. The reader
// is model_json_reader.cpp.
#include "model_json.h"

#include "durable_file.h"
#include "model_json_reader.h"
#include "model_store.h"
#include "whole_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

namespace {

using gmdc_host::Failure;
using gmdc_host::JsonLayout;
using gmdc_host::OwnedModel;
using gmdc_host::Result;
using gmdc_host::Status;

// --- writing ---

// Appends the model's JSON text to a string, one value at a time.
class Writer {
  public:
    // The writer keeps a reference and only appends, so the string must outlive it, and text
    // already in the string stays in front. The layout is reduced to one flag, which changes line
    // breaks and indents but no values.
    Writer(std::string& out, JsonLayout layout)
        : out_(out), lines_(layout == JsonLayout::kRecordLines) {}

    // Meshes come first, then bones, and a newline ends the text. A model with neither still gives
    // {"meshes":[],"bones":[]} and the newline, 25 characters in the compact layout, so a result
    // of length 0 can never stand for a model.
    void Model(const msModel& model) {
        out_ += "{\"meshes\":[";
        bool first = true;
        for (const msMesh& mesh : model.meshes) {
            Break(first, " ");
            Mesh(mesh);
        }
        out_ += lines_ ? "],\n\"bones\":" : "],\"bones\":";
        List(model.bones, " ", [this](const msBone& b) { Bone(b); });
        out_ += "}\n";
    }

  private:
    void Mesh(const msMesh& mesh) {
        out_ += "{\"name\":";
        Text(mesh.name);
        out_ += ",\"comment\":";
        Text(mesh.comment);
        out_ += ",\"flags\":";
        Int(mesh.flags);
        out_ += ",\"vertices\":";
        // With record lines, vertices and triangles are indented two spaces, one deeper than the
        // mesh that holds them.
        List(mesh.vertices, "  ", [this](const msVertex& v) { Vertex(v); });
        out_ += ",\"triangles\":";
        List(mesh.triangles, "  ", [this](const msTriangle& t) { Triangle(t); });
        out_ += "}";
    }

    void Vertex(const msVertex& v) {
        out_ += "{\"position\":";
        Floats(v.position, 3);
        out_ += ",\"boneIndex\":";
        Int(v.boneIndex);
        out_ += ",\"boneIndices\":";
        Ints(v.boneIndices);
        out_ += ",\"boneWeights\":";
        Ints(v.boneWeights);
        out_ += "}";
    }

    // Everything is grouped by field and then by corner: three vertex indices, three normals of
    // three floats, three texture coordinates of two floats. Entry i of each array belongs to the
    // same corner i.
    void Triangle(const msTriangle& t) {
        out_ += "{\"vertices\":[";
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                out_ += ",";
            Int(t.vertices[i]);
        }
        out_ += "],\"normals\":[";
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                out_ += ",";
            Floats(t.normals[i], 3);
        }
        out_ += "],\"texCoords\":[";
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                out_ += ",";
            Floats(t.texCoords[i], 2);
        }
        out_ += "],\"smoothingGroup\":";
        Int(t.smoothingGroup);
        out_ += "}";
    }

    void Bone(const msBone& b) {
        out_ += "{\"name\":";
        Text(b.name);
        out_ += ",\"comment\":";
        Text(b.comment);
        out_ += ",\"flags\":";
        Int(b.flags);
        out_ += ",\"position\":";
        Floats(b.position, 3);
        out_ += ",\"rotation\":";
        Floats(b.rotation, 3);
        out_ += "}";
    }

    // A list of records; with record lines, each on a line of its own.
    template <typename Records, typename WriteOne>
    void List(const Records& records, const char* indent, WriteOne writeOne) {
        out_ += "[";
        bool first = true;
        for (const auto& record : records) {
            Break(first, indent);
            writeOne(record);
        }
        out_ += "]";
    }

    // Writes what goes before a record, never after it, so no comma trails the last one. The
    // caller's flag is cleared here and must start true for each list. Two bones with record lines
    // give "[", newline, space, first bone, ",", newline, space, second bone, "]".
    void Break(bool& first, const char* indent) {
        if (!first)
            out_ += ",";
        if (lines_) {
            out_ += "\n";
            out_ += indent;
        }
        first = false;
    }

    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so 24 are enough and
    // the conversion cannot run out of room. std::to_chars writes no terminator, so the length
    // comes from the end pointer.
    void Int(long long value) {
        char digits[24];
        const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
        out_.append(digits, end.ptr);
    }

    // Reads exactly three values, so the pointer must lead to an array of at least three ints.
    void Ints(const int* values) {
        out_ += "[";
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                out_ += ",";
            Int(values[i]);
        }
        out_ += "]";
    }

    // The shortest text that reads back to the same float, in the JSON
    // library's own form (with a point or an exponent, so it never reads as an
    // integer and -0 keeps its sign): the bytes its serialiser writes.
    void Float(float value) {
        // JSON has no number for NaN or the infinities, so they are written as strings. They must
        // be sorted out before the conversion below, which takes finite values only. The sign and
        // payload of a NaN are not kept.
        if (std::isnan(value)) {
            out_ += "\"nan\"";
            return;
        }
        if (std::isinf(value)) {
            out_ += value > 0 ? "\"inf\"" : "\"-inf\"";
            return;
        }
        char digits[64];
        // The value is passed as a float, not widened to double: 0.1f gives 0.1, where the double
        // would give 0.10000000149011612. A whole number such as 1 comes out as 1.0. No terminator
        // is written, so the length is again the pointer difference.
        const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
        out_.append(digits, static_cast<size_t>(end - digits));
    }

    void Floats(const float* values, int count) {
        out_ += "[";
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                out_ += ",";
            Float(values[i]);
        }
        out_ += "]";
    }

    // A text of single bytes as a JSON string of the characters U+0000 to
    // U+00FF, in ASCII: what is not printable ASCII is escaped.
    void Text(const char* bytes) {
        static const char kHex[] = "0123456789abcdef";
        out_ += "\"";
        for (const char* p = bytes; *p != '\0'; ++p) {
            // Where char is signed, bytes from 0x80 up are negative. Without this cast they would
            // fall below 0x20 and the shift further down would index kHex out of bounds.
            const unsigned char c = static_cast<unsigned char>(*p);
            switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    out_ += "\\u00";
                    out_ += kHex[c >> 4];
                    out_ += kHex[c & 0xF];
                } else {
                    out_ += static_cast<char>(c);
                }
            }
        }
        out_ += "\"";
    }

    std::string& out_;
    bool lines_;
};

// The estimate only sizes the reservation; a longer text still grows the string. Two bones and one
// mesh of 10 vertices and 4 triangles reserve 64 + 320 + 128 + 960 + 800 = 2272 bytes. Running out
// of memory throws, and the callers turn that into a Failure.
std::string ModelText(const msModel& model, JsonLayout layout) {
    // About what the records take as text, so the string grows once or twice.
    size_t estimate = 64 + model.bones.size() * 160;
    for (const msMesh& mesh : model.meshes)
        estimate += 128 + mesh.vertices.size() * 96 + mesh.triangles.size() * 200;
    std::string out;
    out.reserve(estimate);
    Writer(out, layout).Model(model);
    return out;
}

// --- reading ---

// Far beyond any model the plug-ins can handle; it also keeps an endless
// source such as a device from being read forever.
constexpr size_t kMaxJsonBytes = size_t(1) << 30;

// A new registered model read from text; source (a path, or empty) starts
// every message.
Result<OwnedModel> ModelFromText(std::string_view text, const std::string& source,
                                 const model_json::ReadAheadPlan& ahead) {
    const std::string prefix = source.empty() ? "" : source + ": ";
    try {
        // The model stays with the unique_ptr while it is being filled, so a failed or throwing
        // read frees the half-built model and it never reaches the registry.
        std::unique_ptr<msModel> model = std::make_unique<msModel>();
        const Status read = model_json::ReadModelText(text, *model, ahead);
        if (!read.ok())
            return Failure(prefix + read.message());
        // From release() on, the unique_ptr no longer frees the model. Registering comes last, so
        // only a completely read model can become live.
        OwnedModel registered(model_store::Register(model.release()));
        if (!registered)
            return Failure(prefix + "out of memory");
        return registered;
    } catch (const std::bad_alloc&) {
        return Failure(prefix + "out of memory");
    } catch (...) {
        return Failure(prefix + "cannot be read as a model");
    }
}

} // namespace

namespace gmdc_host {

Result<std::string> ModelJsonText(msModel* model, JsonLayout layout) {
    // This check must come before the model is dereferenced, since the handle may be null or
    // already released.
    if (!msHost_IsLive(model))
        return Failure("no model");
    try {
        return ModelText(*model, layout);
    } catch (...) {
        // Building the text is the only work in the try block, so any exception is reported as
        // lack of memory. Catching it here also keeps it from leaving msHost_ModelJsonText, which
        // has C linkage.
        return Failure("out of memory");
    }
}

Status WriteModelJson(msModel* model, const std::string& path, JsonLayout layout) {
    if (!msHost_IsLive(model))
        return Failure("no model");
    try {
        // The whole text is built before the file is touched, so running out of memory here leaves
        // an existing file as it was.
        const std::string text = ModelText(*model, layout);
        // Written whole or not at all: a partial model file would only mislead
        // whoever reads it next, and a failed write keeps the older file.
        if (const gmdc::FileError error =
                gmdc::WriteWholeFile(path.c_str(), text.data(), text.size(), "model-json"))
            return Failure(path + (error.step() == gmdc::FileError::kOpen ? ": cannot be created"
                                                                          : ": cannot be written"));
        return {};
    } catch (...) {
        return Failure("out of memory");
    }
}

Result<OwnedModel> ReadModelJsonText(std::string_view text) {
    return ModelFromText(text, "", model_json::ReadAheadFor(text.size()));
}

Result<OwnedModel> ReadModelJsonTextInRanges(std::string_view text, size_t rangeBytes,
                                             unsigned threads) {
    // Both values are raised to at least 1, so a range size or thread count of 0 never reaches the
    // reader.
    return ModelFromText(text, "", {std::max<size_t>(rangeBytes, 1), std::max(threads, 1u)});
}

Result<OwnedModel> ReadModelJson(const std::string& path) {
    try {
        // The limit is 2^30 = 1073741824 bytes; the "1 GiB" in the message below repeats it, so
        // the two must change together.
        const gmdc::WholeFile read = gmdc::ReadWholeFile(path.c_str(), kMaxJsonBytes);
        if (!read.ok()) {
            switch (read.stop().step()) {
            case gmdc::FileError::kOpen:
                return Failure(path + ": cannot be opened");
            case gmdc::FileError::kTooLarge:
                return Failure(path + ": larger than 1 GiB");
            case gmdc::FileError::kOutOfMemory:
                return Failure("out of memory");
            default:
                return Failure(path + ": cannot be read");
            }
        }
        // The view shares the bytes held by read and copies nothing, so read must stay alive until
        // ModelFromText returns.
        const std::string_view text(reinterpret_cast<const char*>(read.value().data()),
                                    read.value().size());
        return ModelFromText(text, path, model_json::ReadAheadFor(text.size()));
    } catch (...) {
        return Failure("out of memory");
    }
}

} // namespace gmdc_host

extern "C" {

// The full length is returned even when the copy is cut, so a caller can ask with a null buffer
// first and then pass length + 1 bytes: a text of 25 characters needs a size of 26. Each call
// builds the whole text anew, so the model must not change in between.
int msHost_ModelJsonText(msModel* model, char* buffer, int size) {
    const Result<std::string> text = gmdc_host::ModelJsonText(model);
    // A text longer than an int can count also gives 0, the same answer as for a dead model, and
    // the buffer is left untouched in both cases.
    if (!text.ok() || text.value().size() > static_cast<size_t>(INT_MAX))
        return 0;
    if (buffer != nullptr)
        model_store::CopyCut(buffer, size, text.value().c_str());
    return static_cast<int>(text.value().size());
}

} // extern "C"
