// The model JSON's quick path: a reader for texts in the writer's shape (every
// key in the format's order, texts of printable ASCII and simple escapes,
// white space anywhere JSON allows it), which is what gmdc-host writes and
// what a script that edits values keeps. It reads such a text at several
// hundred megabytes a second; at anything else it gives up, and the text goes
// to the full reader (model_json_reader.cpp), which reads it from the start.
//
// It gives up rather than decide: every text it accepts the full reader
// accepts too, into the same model. Numbers are read as the JSON parser reads
// them: a number with a point or an exponent rounds straight to the nearest
// float, an integer is taken whole first (so "-0" is +0), and a float out of
// the float range is left to the full reader.
#include "model_json_reader.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

namespace model_json {
namespace {

class Canonical {
  public:
    Canonical(std::string_view text, msModel& model)
        : p_(text.data()), end_(text.data() + text.size()), model_(model) {}

    bool Model() {
        if (!Literal("{") || !Key("meshes") || !Literal("["))
            return false;
        if (!List([this] { return Mesh(); }))
            return false;
        if (!Literal(",") || !Key("bones") || !Literal("["))
            return false;
        if (!List([this] { return Bone(); }))
            return false;
        if (!Literal("}"))
            return false;
        Space();
        return p_ == end_;
    }

  private:
    // The items of a list up to its "]", the "[" already read.
    template <typename ReadItem> bool List(ReadItem readItem) {
        Space();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            if (!readItem())
                return false;
            Space();
            if (p_ >= end_)
                return false;
            const char c = *p_++;
            if (c == ']')
                return true;
            if (c != ',')
                return false;
        }
    }

    bool Mesh() {
        if (model_.meshes.size() >= static_cast<size_t>(INT_MAX))
            return false;
        msMesh& mesh = model_.meshes.emplace_back();
        if (!Literal("{") || !Key("name") || !Text(mesh.name, kHostNameSize) || !Literal(",") ||
            !Key("comment") || !Text(mesh.comment, kHostCommentSize) || !Literal(",") ||
            !Key("flags") || !Int(-2147483648LL, 2147483647LL, &mesh.flags) || !Literal(",") ||
            !Key("vertices") || !Literal("["))
            return false;
        if (!List([this, &mesh] { return Vertex(mesh); }))
            return false;
        if (!Literal(",") || !Key("triangles") || !Literal("["))
            return false;
        if (!List([this, &mesh] { return Triangle(mesh); }))
            return false;
        return Literal("}");
    }

    bool Vertex(msMesh& mesh) {
        if (mesh.vertices.size() >= static_cast<size_t>(INT_MAX))
            return false;
        msVertex& v = mesh.vertices.emplace_back();
        return Literal("{") && Key("position") && Floats(v.position, 3) && Literal(",") &&
               Key("boneIndex") && Int(INT_MIN, INT_MAX, &v.boneIndex) && Literal(",") &&
               Key("boneIndices") && Ints(v.boneIndices) && Literal(",") && Key("boneWeights") &&
               Ints(v.boneWeights) && Literal("}");
    }

    bool Triangle(msMesh& mesh) {
        if (mesh.triangles.size() >= static_cast<size_t>(INT_MAX))
            return false;
        msTriangle& t = mesh.triangles.emplace_back();
        if (!Literal("{") || !Key("vertices") || !Literal("["))
            return false;
        for (int i = 0; i < 3; ++i) {
            int index = 0;
            if ((i > 0 && !Literal(",")) || !Int(0, 65535, &index))
                return false;
            t.vertices[i] = static_cast<unsigned short>(index);
        }
        if (!Literal("]") || !Literal(",") || !Key("normals") || !Literal("["))
            return false;
        for (int i = 0; i < 3; ++i)
            if ((i > 0 && !Literal(",")) || !Floats(t.normals[i], 3))
                return false;
        if (!Literal("]") || !Literal(",") || !Key("texCoords") || !Literal("["))
            return false;
        for (int i = 0; i < 3; ++i)
            if ((i > 0 && !Literal(",")) || !Floats(t.texCoords[i], 2))
                return false;
        return Literal("]") && Literal(",") && Key("smoothingGroup") &&
               Int(INT_MIN, INT_MAX, &t.smoothingGroup) && Literal("}");
    }

    bool Bone() {
        if (model_.bones.size() >= static_cast<size_t>(INT_MAX))
            return false;
        msBone& b = model_.bones.emplace_back();
        return Literal("{") && Key("name") && Text(b.name, kHostNameSize) && Literal(",") &&
               Key("comment") && Text(b.comment, kHostCommentSize) && Literal(",") &&
               Key("flags") && Int(INT_MIN, INT_MAX, &b.flags) && Literal(",") && Key("position") &&
               Floats(b.position, 3) && Literal(",") && Key("rotation") && Floats(b.rotation, 3) &&
               Literal("}");
    }

    void Space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    // One character of structure after optional white space.
    bool Literal(const char (&c)[2]) {
        Space();
        if (p_ >= end_ || *p_ != c[0])
            return false;
        ++p_;
        return true;
    }

    // "name" and its ":".
    template <size_t N> bool Key(const char (&name)[N]) {
        Space();
        constexpr size_t length = N - 1;
        if (static_cast<size_t>(end_ - p_) < length + 2 || p_[0] != '"' ||
            std::memcmp(p_ + 1, name, length) != 0 || p_[length + 1] != '"')
            return false;
        p_ += length + 2;
        return Literal(":");
    }

    // A string of printable ASCII and the escapes \" \\ \/ \b \f \n \r \t
    // \u00XX, as single bytes cut to size - 1 and at a NUL, as the setters cut.
    bool Text(char* out, int size) {
        Space();
        if (p_ >= end_ || *p_ != '"')
            return false;
        ++p_;
        int n = 0;
        bool ended = false; // a NUL ends the text
        for (;;) {
            if (p_ >= end_)
                return false;
            unsigned char c = static_cast<unsigned char>(*p_++);
            if (c == '"')
                break;
            if (c < 0x20 || c > 0x7E)
                return false;
            if (c == '\\') {
                if (p_ >= end_)
                    return false;
                const char e = *p_++;
                switch (e) {
                case '"':
                case '\\':
                case '/':
                    c = static_cast<unsigned char>(e);
                    break;
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'u': {
                    if (end_ - p_ < 4 || p_[0] != '0' || p_[1] != '0')
                        return false;
                    const int high = Hex(p_[2]);
                    const int low = Hex(p_[3]);
                    if (high < 0 || low < 0)
                        return false;
                    c = static_cast<unsigned char>(high * 16 + low);
                    p_ += 4;
                    break;
                }
                default:
                    return false;
                }
            }
            if (c == '\0')
                ended = true;
            if (!ended && n < size - 1)
                out[n++] = static_cast<char>(c);
        }
        out[n] = '\0';
        return true;
    }

    static int Hex(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // A JSON number as scanned: its sign, its first 19 significant digits as
    // an integer, the power of ten they are to be scaled by, and whether it
    // has a point or an exponent.
    struct Scanned {
        const char* end = nullptr; // null: no JSON number here
        bool negative = false;
        bool fraction = false;
        bool exact = true; // all its digits are in mantissa
        std::uint64_t mantissa = 0;
        long long exponent = 0; // the value is mantissa * 10^exponent
    };

    Scanned Scan() const {
        Scanned n;
        const char* q = p_;
        if (q < end_ && *q == '-') {
            n.negative = true;
            ++q;
        }
        // Up to 19 digits (leading zeros of a fraction too) are kept in the
        // mantissa; a longer number is not exact, and the quick paths leave
        // it to the full conversion.
        int digits = 0;
        const auto append = [&](char c) {
            if (digits++ < 19)
                n.mantissa = n.mantissa * 10 + static_cast<unsigned>(c - '0');
            else
                n.exact = false;
        };
        if (q >= end_)
            return n;
        if (*q == '0') {
            ++q;
        } else if (*q >= '1' && *q <= '9') {
            for (; q < end_ && *q >= '0' && *q <= '9'; ++q)
                append(*q);
        } else {
            return n;
        }
        if (q < end_ && *q == '.') {
            ++q;
            if (q >= end_ || *q < '0' || *q > '9')
                return n;
            for (; q < end_ && *q >= '0' && *q <= '9'; ++q) {
                append(*q);
                --n.exponent;
            }
            n.fraction = true;
        }
        if (q < end_ && (*q == 'e' || *q == 'E')) {
            ++q;
            bool down = false;
            if (q < end_ && (*q == '+' || *q == '-'))
                down = *q++ == '-';
            if (q >= end_ || *q < '0' || *q > '9')
                return n;
            long long e = 0;
            for (; q < end_ && *q >= '0' && *q <= '9'; ++q)
                if (e < 100000)
                    e = e * 10 + (*q - '0');
            n.exponent += down ? -e : e;
            n.fraction = true;
        }
        n.end = q;
        return n;
    }

    bool Int(long long low, long long high, int* out) {
        Space();
        const Scanned n = Scan();
        if (n.end == nullptr || n.fraction || !n.exact || n.exponent != 0 ||
            n.mantissa > static_cast<std::uint64_t>(LLONG_MAX))
            return false;
        const long long value =
            n.negative ? -static_cast<long long>(n.mantissa) : static_cast<long long>(n.mantissa);
        if (value < low || value > high)
            return false;
        *out = static_cast<int>(value);
        p_ = n.end;
        return true;
    }

    // The nearest float to a scanned number with a point or an exponent, when
    // double arithmetic gives it for certain: the mantissa and the power of
    // ten are exact doubles, so their quotient or product is the correctly
    // rounded double, and rounding that to a float gives the correctly
    // rounded float unless the double lies next to a midpoint between two
    // floats (or outside the normal floats).
    static bool QuickFloat(const Scanned& n, float* out) {
#if FLT_EVAL_METHOD == 0
        static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        if (!n.exact || n.mantissa > (std::uint64_t(1) << 53) || n.exponent < -22 ||
            n.exponent > 22)
            return false;
        if (n.mantissa == 0) {
            *out = n.negative ? -0.0f : 0.0f;
            return true;
        }
        const double m = static_cast<double>(n.mantissa);
        const double d = n.exponent < 0 ? m / kPowers[-n.exponent] : m * kPowers[n.exponent];
        if (!(d >= static_cast<double>(std::numeric_limits<float>::min()) &&
              d <= static_cast<double>(std::numeric_limits<float>::max())))
            return false;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        const std::uint64_t low = bits & ((std::uint64_t(1) << 29) - 1);
        const std::uint64_t half = std::uint64_t(1) << 28;
        if (low + 1 >= half && low <= half + 1)
            return false;
        const float f = static_cast<float>(d);
        *out = n.negative ? -f : f;
        return true;
#else
        (void)n;
        (void)out;
        return false;
#endif
    }

    bool Float(float* out) {
        Space();
        if (p_ < end_ && *p_ == '"') {
            for (const char* word : {"\"nan\"", "\"inf\"", "\"-inf\""}) {
                const size_t length = std::strlen(word);
                if (static_cast<size_t>(end_ - p_) >= length &&
                    std::memcmp(p_, word, length) == 0) {
                    *out = word[1] == 'n'   ? std::numeric_limits<float>::quiet_NaN()
                           : word[1] == 'i' ? std::numeric_limits<float>::infinity()
                                            : -std::numeric_limits<float>::infinity();
                    p_ += length;
                    return true;
                }
            }
            return false;
        }
        const Scanned n = Scan();
        if (n.end == nullptr)
            return false;
        if (!n.fraction) {
            // An integer: taken whole, then made a float (the one rounding a
            // decimal text gets too, but -0 is the integer 0).
            if (!n.exact || n.mantissa > static_cast<std::uint64_t>(LLONG_MAX))
                return false;
            const long long value = n.negative ? -static_cast<long long>(n.mantissa)
                                               : static_cast<long long>(n.mantissa);
            *out = static_cast<float>(value);
            p_ = n.end;
            return true;
        }
        if (!QuickFloat(n, out)) {
            float f = 0;
            const std::from_chars_result r = std::from_chars(p_, n.end, f);
            if (r.ec != std::errc() || r.ptr != n.end)
                return false;
            *out = f;
        }
        p_ = n.end;
        return true;
    }

    bool Floats(float* out, int count) {
        if (!Literal("["))
            return false;
        for (int i = 0; i < count; ++i)
            if ((i > 0 && !Literal(",")) || !Float(&out[i]))
                return false;
        return Literal("]");
    }

    bool Ints(int* out) {
        if (!Literal("["))
            return false;
        for (int i = 0; i < 3; ++i)
            if ((i > 0 && !Literal(",")) || !Int(INT_MIN, INT_MAX, &out[i]))
                return false;
        return Literal("]");
    }

    const char* p_;
    const char* end_;
    msModel& model_;
};

} // namespace

bool ReadCanonicalModelText(std::string_view text, msModel& model) {
    if (Canonical(text, model).Model())
        return true;
    model.meshes.clear();
    model.bones.clear();
    return false;
}

} // namespace model_json
