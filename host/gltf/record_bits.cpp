/*
 * Turns arrays of 32-bit words into compact text and back, and reads the JSON records that carry
 * such texts. Packing takes the words through little-endian bytes, the mesh codec, zstd where it
 * helps, and base64; unpacking goes the same way backwards and fails at the first step that does
 * not fit. RecordOf is the entry for a record: a string goes through the strict RecordParser, an
 * object through Upgraded, which repacks its hexadecimal words with the same packing functions.
 * Where no record can be read, the result is a null value and not a failure.
 */
#include "record_bits.h"

#include <meshoptimizer.h>
#include <zstd.h>

#include <charconv>
#include <system_error>

namespace gmdc_gltf {

using gmdc_host::Failure;
using gmdc_host::Result;

namespace {

// A character's place is its 6-bit value, and SextetTable is built from this same string, so
// writing and reading agree. The marker '~' is not in it, so the first character of a packed text
// tells the two forms apart.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A packed text that begins with this character holds its codec bytes
// compressed further as one zstd frame; without it, the codec bytes as they
// are (what the codec alone makes smaller, and files written before).
constexpr char kCompressed = '~';
// zstd's fastest level: the codec's bytes shrink by about a third at several
// hundred MB/s; higher levels gain a few percent at half the speed.
constexpr int kZstdLevel = 1;

// Base64 of size bytes appended to out, written through a pointer into space
// made once (a push_back a character costs several times as much).
void AppendBase64(const unsigned char* bytes, size_t size, std::string* out) {
    // Every 3 bytes begun take 4 characters: 5 bytes need (5 + 2) / 3 * 4 = 8. What out already
    // holds stays in front, which PackBits uses for its marker.
    const size_t at = out->size();
    out->resize(at + (size + 2) / 3 * 4);
    char* o = &(*out)[at];
    size_t i = 0;
    for (; i + 2 < size; i += 3) {
        // Three bytes make 24 bits, cut into four values of 6: 4D 61 6E gives 19, 22, 5, 46, which
        // is "TWFu".
        const uint32_t v =
            (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        o[0] = kAlphabet[(v >> 18) & 63];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
        o += 4;
    }
    // One or two bytes are left over. The bits they lack are zero and '=' fills the group, so a
    // single FF becomes "/w==".
    if (i < size) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < size)
            v |= uint32_t(bytes[i + 1]) << 8;
        o[0] = kAlphabet[(v >> 18) & 63];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
    }
}

// The value of each base64 character, 64 for any other byte.
struct SextetTable {
    unsigned char value[256];
    SextetTable() {
        // 64 is the first bit above the six of a valid value, so one bit test finds a bad
        // character among several values joined by OR.
        for (unsigned char& v : value)
            v = 64;
        for (unsigned i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    }
};

// The bytes of size base64 characters at text, or a failure for a text that
// is not strict base64 (its length a multiple of 4, padding only at the end).
Result<std::vector<unsigned char>> Bytes(const char* text, size_t size) {
    // Built on the first call and only read afterwards, so threads can share it.
    static const SextetTable table;
    if (size % 4 != 0)
        return Failure("a base64 text whose length is not a multiple of 4");
    size_t pad = 0;
    // text[size - 2] exists, as size is a multiple of 4 and not 0 here.
    if (size != 0 && text[size - 1] == '=')
        pad = text[size - 2] == '=' ? 2 : 1;
    // Each '=' stands for one byte less: 8 characters that end in "==" give 8 / 4 * 3 - 2 = 4
    // bytes.
    std::vector<unsigned char> out(size / 4 * 3 - pad);
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    const size_t groups = size / 4;
    const size_t whole = pad == 0 ? groups : groups - 1;
    unsigned bad = 0;
    unsigned char* o = out.data();
    for (size_t g = 0; g < whole; ++g, in += 4, o += 3) {
        const unsigned a = table.value[in[0]], b = table.value[in[1]];
        const unsigned c = table.value[in[2]], d = table.value[in[3]];
        // Bad characters are only noted here and reported after the loop, which keeps the loop
        // free of branches. A '=' before the last group, or misplaced in it, is found the same
        // way, as it is not in the alphabet.
        bad |= (a | b | c | d) & 64;
        const uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
    }
    // A padded last group is decoded apart, because out has room for only the one or two bytes it
    // carries.
    if (whole != groups) {
        const unsigned a = table.value[in[0]], b = table.value[in[1]];
        const unsigned c = pad == 2 ? 0 : table.value[in[2]];
        bad |= (a | b | c) & 64;
        const uint32_t v = (a << 18) | (b << 12) | (c << 6);
        o[0] = static_cast<unsigned char>(v >> 16);
        if (pad == 1)
            o[1] = static_cast<unsigned char>(v >> 8);
    }
    if (bad != 0)
        return Failure("a character that is not base64");
    return out;
}

// Shifts fix the byte order, so the same words give the same bytes on any machine.
void LittleEndian(const uint32_t* values, size_t count, std::vector<unsigned char>* out) {
    out->resize(4 * count);
    for (size_t i = 0; i < count; ++i)
        for (size_t b = 0; b < 4; ++b)
            (*out)[4 * i + b] = static_cast<unsigned char>(values[i] >> (8 * b));
}

// Reads 4 * count bytes without a check, so callers have to make sure that many are there.
std::vector<uint32_t> Words(const unsigned char* bytes, size_t count) {
    std::vector<uint32_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = uint32_t(bytes[4 * i]) | (uint32_t(bytes[4 * i + 1]) << 8) |
                 (uint32_t(bytes[4 * i + 2]) << 16) | (uint32_t(bytes[4 * i + 3]) << 24);
    return out;
}

// The element count first (the codec does not keep it), then the codec's bytes.
std::vector<unsigned char> Encoded(const uint32_t* values, size_t count, size_t words) {
    // To the codec an element is a vertex of 4 * words bytes, 28 for words = 7. meshoptimizer
    // takes vertices of at most 256 bytes, so words must lie between 1 and 64.
    std::vector<unsigned char> plain;
    LittleEndian(values, count * words, &plain);
    // Made as large as the codec could need, plus the 4 bytes of the count, and cut to the size
    // used once the codec has run.
    std::vector<unsigned char> packed(4 + meshopt_encodeVertexBufferBound(count, 4 * words));
    // Kept in 32 bits, so count must fit in them for UnpackBits to find it equal.
    const uint32_t stated = static_cast<uint32_t>(count);
    for (size_t b = 0; b < 4; ++b)
        packed[b] = static_cast<unsigned char>(stated >> (8 * b));
    packed.resize(4 + meshopt_encodeVertexBuffer(packed.data() + 4, packed.size() - 4, plain.data(),
                                                 count, 4 * words));
    return packed;
}

} // namespace

// values must hold count * words words, with the words of one element next to each other.
std::string PackBits(const uint32_t* values, size_t count, size_t words) {
    const std::vector<unsigned char> encoded = Encoded(values, count, words);
    std::vector<unsigned char> frame(ZSTD_compressBound(encoded.size()));
    const size_t framed =
        ZSTD_compress(frame.data(), frame.size(), encoded.data(), encoded.size(), kZstdLevel);
    std::string out;
    // The frame is taken only where it is shorter even with its marker: against 100 codec bytes, a
    // frame of 98 is used and one of 99 is not. An error from zstd is no failure here, as the
    // codec bytes can stand alone.
    if (ZSTD_isError(framed) || framed + 1 >= encoded.size()) {
        AppendBase64(encoded.data(), encoded.size(), &out);
    } else {
        out.reserve(1 + (framed + 2) / 3 * 4);
        out.push_back(kCompressed);
        AppendBase64(frame.data(), framed, &out);
    }
    return out;
}

// count is checked against the one stored in the text, but words is not stored, so the caller must
// pass the value used for packing.
Result<std::vector<uint32_t>> UnpackBits(const std::string& text, size_t count, size_t words) {
    const bool compressed = !text.empty() && text[0] == kCompressed;
    Result<std::vector<unsigned char>> packed =
        compressed ? Bytes(text.data() + 1, text.size() - 1) : Bytes(text.data(), text.size());
    if (!packed.ok())
        return packed.status();
    std::vector<unsigned char> bytes = std::move(packed.value());
    if (compressed) {
        // The codec's bytes for count elements are bounded by its own bound,
        // so a frame that states more, or none, is refused before anything is
        // made for it.
        const size_t bound = 4 + meshopt_encodeVertexBufferBound(count, 4 * words);
        const unsigned long long stated = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
        if (stated == ZSTD_CONTENTSIZE_UNKNOWN || stated == ZSTD_CONTENTSIZE_ERROR ||
            stated > bound)
            return Failure("packed bits that are not " + std::to_string(count) + " elements");
        std::vector<unsigned char> inner(static_cast<size_t>(stated));
        const size_t made = ZSTD_decompress(inner.data(), inner.size(), bytes.data(), bytes.size());
        // The frame must give exactly the size it states; with fewer bytes the rest of inner would
        // be zeros handed to the codec as data.
        if (ZSTD_isError(made) || made != inner.size())
            return Failure("packed bits that do not decode to " + std::to_string(count) +
                           " elements");
        bytes = std::move(inner);
    }
    // The size is tested first because Words reads 4 bytes. The stored count must match before
    // room is made for the elements.
    if (bytes.size() < 4 || Words(bytes.data(), 1)[0] != count)
        return Failure("packed bits that are not " + std::to_string(count) + " elements");
    std::vector<unsigned char> plain(4 * words * count);
    // Zero means success to the codec; any other result is a text it could not decode in full.
    if (meshopt_decodeVertexBuffer(plain.data(), count, 4 * words, bytes.data() + 4,
                                   bytes.size() - 4) != 0)
        return Failure("packed bits that do not decode to " + std::to_string(count) + " elements");
    return Words(plain.data(), words * count);
}

// No count and no compression, which suits a few words: 3 words are 12 bytes and so 16 characters.
// WordsOfBase64 takes the number of words from the length.
std::string Base64Words(const uint32_t* values, size_t count) {
    std::vector<unsigned char> plain;
    LittleEndian(values, count, &plain);
    std::string out;
    AppendBase64(plain.data(), plain.size(), &out);
    return out;
}

Result<std::vector<uint32_t>> WordsOfBase64(const std::string& text) {
    Result<std::vector<unsigned char>> bytes = Bytes(text.data(), text.size());
    if (!bytes.ok())
        return bytes.status();
    // Valid base64 may still end within a word: 4 characters without padding give 3 bytes.
    if (bytes.value().size() % 4 != 0)
        return Failure("base64 that is not whole 32-bit words");
    return Words(bytes.value().data(), bytes.value().size() / 4);
}

} // namespace gmdc_gltf

namespace gmdc_gltf {

// Counts open brackets in one pass without recursion, so a text can be measured before a recursive
// parser sees it. Only nesting is judged: a text that is not JSON can pass. With a limit of 2,
// [[1]] passes and [[[1]]] does not.
bool JsonDepthWithin(const std::string& text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Steps over the escaped character, so that \" does not end the string. Brackets
            // inside strings are not counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace gmdc_gltf

namespace gmdc_gltf {

namespace {

// A strict reader of one JSON text, a value at a time.
class RecordParser {
  public:
    // Keeps pointers into text instead of a copy, so text must outlive the parser.
    RecordParser(const std::string& text, int depth)
        : p_(text.data()), end_(text.data() + text.size()), depth_(depth) {}

    // The text must be one value and nothing more: anything but blanks after it fails.
    bool Document(tinygltf::Value* out) {
        Blanks();
        if (!Parse(out, 0))
            return false;
        Blanks();
        return p_ == end_;
    }

  private:
    void Blanks() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }

    bool Literal(const char* word) {
        for (; *word != '\0'; ++word, ++p_)
            if (p_ == end_ || *p_ != *word)
                return false;
        return true;
    }

    // Reads the value at p_ and leaves p_ just behind it. level is the number of arrays and
    // objects around the value; Object and Array refuse to go above depth_, which bounds the
    // recursion. After a failure p_ and out are left as they happen to be, since the whole parse
    // is given up and nothing is tried again.
    bool Parse(tinygltf::Value* out, int level) {
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '{':
            return Object(out, level + 1);
        case '[':
            return Array(out, level + 1);
        case '"': {
            std::string s;
            if (!String(&s))
                return false;
            *out = tinygltf::Value(std::move(s));
            return true;
        }
        // The first letter decides the value, which is set before the rest of the word is checked;
        // it counts only if Literal returns true.
        case 't':
            *out = tinygltf::Value(true);
            return Literal("true");
        case 'f':
            *out = tinygltf::Value(false);
            return Literal("false");
        case 'n':
            *out = tinygltf::Value();
            return Literal("null");
        // Everything else is tried as a number, and a character that begins none fails there for
        // want of digits.
        default:
            return Number(out);
        }
    }

    bool Object(tinygltf::Value* out, int level) {
        if (level > depth_)
            return false;
        ++p_;
        tinygltf::Value::Object object;
        Blanks();
        // The empty object is handled apart because the loop insists on a key. That also refuses a
        // trailing comma, as in {"a":1,}.
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            *out = tinygltf::Value(std::move(object));
            return true;
        }
        for (;;) {
            Blanks();
            std::string key;
            if (p_ == end_ || *p_ != '"' || !String(&key))
                return false;
            Blanks();
            if (p_ == end_ || *p_ != ':')
                return false;
            ++p_;
            Blanks();
            tinygltf::Value value;
            if (!Parse(&value, level))
                return false;
            // A key given twice keeps its last value.
            object[key] = std::move(value);
            Blanks();
            if (p_ == end_)
                return false;
            if (*p_ == '}') {
                ++p_;
                *out = tinygltf::Value(std::move(object));
                return true;
            }
            if (*p_++ != ',')
                return false;
        }
    }

    bool Array(tinygltf::Value* out, int level) {
        if (level > depth_)
            return false;
        ++p_;
        tinygltf::Value::Array array;
        Blanks();
        // As with objects, only an empty array may close here; in [1,] the loop asks for a value
        // after the comma and fails at the bracket.
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            *out = tinygltf::Value(std::move(array));
            return true;
        }
        for (;;) {
            Blanks();
            tinygltf::Value value;
            if (!Parse(&value, level))
                return false;
            array.push_back(std::move(value));
            Blanks();
            if (p_ == end_)
                return false;
            if (*p_ == ']') {
                ++p_;
                *out = tinygltf::Value(std::move(array));
                return true;
            }
            if (*p_++ != ',')
                return false;
        }
    }

    bool Unit(uint32_t* out) {
        if (end_ - p_ < 4)
            return false;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = HexDigit(*p_++);
            if (d < 0)
                return false;
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        *out = v;
        return true;
    }

    // Writes one code point in 1 to 4 bytes: E9 becomes C3 A9. String sends no surrogates here, as
    // it joins or refuses them first.
    static void Utf8(uint32_t c, std::string* out) {
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (c >> 6)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (c >> 12)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (c >> 18)));
            out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    // A string from its opening quote; runs without escapes are copied whole.
    bool String(std::string* out) {
        ++p_;
        for (;;) {
            const char* run = p_;
            // Control characters end a run and then fail, since JSON wants them escaped. The cast
            // matters where char is signed: bytes of UTF-8 from 80 up would be negative there and
            // be taken for control characters.
            while (p_ != end_ && *p_ != '"' && *p_ != '\\' &&
                   static_cast<unsigned char>(*p_) >= 0x20)
                ++p_;
            out->append(run, p_);
            if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20)
                return false;
            if (*p_ == '"') {
                ++p_;
                return true;
            }
            ++p_;
            if (p_ == end_)
                return false;
            const char e = *p_++;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out->push_back(e);
                break;
            case 'b':
                out->push_back('\b');
                break;
            case 'f':
                out->push_back('\f');
                break;
            case 'n':
                out->push_back('\n');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'u': {
                uint32_t c = 0;
                if (!Unit(&c))
                    return false;
                if (c >= 0xD800 && c < 0xDC00) {
                    uint32_t low = 0;
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                        return false;
                    p_ += 2;
                    if (!Unit(&low) || low < 0xDC00 || low >= 0xE000)
                        return false;
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                } else if (c >= 0xDC00 && c < 0xE000) {
                    return false;
                }
                Utf8(c, out);
                break;
            }
            default:
                return false;
            }
        }
    }

    bool Number(tinygltf::Value* out) {
        const char* start = p_;
        if (p_ != end_ && *p_ == '-')
            ++p_;
        const char* digits = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
        // Refuses a number without digits and one with a needless leading zero: 0 and 0.5 pass, 05
        // and a lone minus do not.
        if (p_ == digits || (*digits == '0' && p_ - digits > 1))
            return false;
        bool integer = true;
        if (p_ != end_ && *p_ == '.') {
            integer = false;
            const char* fraction = ++p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
            if (p_ == fraction)
                return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integer = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            const char* exponent = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
            if (p_ == exponent)
                return false;
        }
        // Read as the C locale writes, whatever the process's locale is.
        double value = 0.0;
        if (std::from_chars(start, p_, value).ec != std::errc())
            value = 0.0; // beyond a double: not a value a record holds
        // Only a number written without fraction or exponent can become an int: 5 does, while 5.0
        // and 5e0 stay doubles. 3000000000 is too large for an int and becomes a double as well;
        // the range must be tested before the cast, which is undefined beyond it.
        if (integer && value >= -2147483648.0 && value <= 2147483647.0)
            *out = tinygltf::Value(static_cast<int>(value));
        else
            *out = tinygltf::Value(value);
        return true;
    }

    const char* p_;
    const char* end_;
    int depth_;
};

} // namespace

// A null value stands for every kind of failure, including valid JSON whose outermost value is not
// an object, so callers need only one test.
tinygltf::Value ParseRecord(const std::string& text, int depth) {
    RecordParser parser(text, depth);
    tinygltf::Value value;
    if (!parser.Document(&value) || !value.IsObject())
        return tinygltf::Value();
    return value;
}

namespace {

// The words of a text of 8 hexadecimal digits a word (the earlier record
// format); false for any other text. Its length bounds the count.
bool HexWords(const tinygltf::Value& v, std::vector<uint32_t>* out) {
    if (!v.IsString() || v.Get<std::string>().size() % 8 != 0)
        return false;
    const std::string& s = v.Get<std::string>();
    // Digits come most significant first, so "3F800000" gives the word 3F800000. An empty text
    // passes and gives no words. After a false result out may be partly filled and is not to be
    // used.
    out->assign(s.size() / 8, 0);
    for (size_t i = 0; i < s.size(); ++i) {
        const int d = HexDigit(s[i]);
        if (d < 0)
            return false;
        (*out)[i / 8] = ((*out)[i / 8] << 4) | static_cast<uint32_t>(d);
    }
    return true;
}

// A record of the earlier format (nested objects, bits as hexadecimal text)
// in today's form: each bits text packed under today's key, a morph mesh's
// bits as they differ from its base's, a bone's frame as base64 words. A text
// that is no hexadecimal words is left out, so that the record does not hold.
tinygltf::Value Upgraded(const tinygltf::Value& o, const std::vector<uint32_t>* basePositions,
                         const std::vector<uint32_t>* baseNormals) {
    struct Key {
        const char* from;
        const char* to;
        size_t words;
    };
    // words is the number of words in one element: 12 words of exactPositions are 4 elements of 3.
    // A text that does not divide evenly is dropped below.
    static const Key kKeys[] = {
        {"exactPositions", "positions", 3}, {"exactNormals", "normals", 3},
        {"exactTexCoords", "texCoords", 2}, {"splits", "splits", 1},
        {"skinBits", "skinPacked", 7},      {"smoothingBits", "smoothingPacked", 1}};
    tinygltf::Value::Object out;
    std::vector<uint32_t> positions, normals;
    for (const std::string& key : o.Keys()) {
        const tinygltf::Value& v = o.Get(key);
        const Key* bits = nullptr;
        for (const Key& k : kKeys)
            if (key == k.from)
                bits = &k;
        if (bits != nullptr) {
            std::vector<uint32_t> words;
            if (!HexWords(v, &words) || words.size() % bits->words != 0)
                continue;
            const std::vector<uint32_t>* base = nullptr;
            if (key == "exactPositions") {
                // Kept before the XOR below, because the morph targets are compared with the
                // base's own bits.
                positions = words;
                base = basePositions;
            } else if (key == "exactNormals") {
                normals = words;
                base = baseNormals;
            }
            // Words equal to the base's become 0, which packs well, and a second XOR with the base
            // restores them. Words beyond the end of the base stay as they are, and without a base
            // nothing changes.
            for (size_t i = 0; base != nullptr && i < words.size() && i < base->size(); ++i)
                words[i] ^= (*base)[i];
            out[bits->to] =
                tinygltf::Value(PackBits(words.data(), words.size() / bits->words, bits->words));
        } else if ((key == "position" || key == "rotation") && v.IsArray() && v.ArrayLen() == 3) {
            std::vector<uint32_t> words;
            // Each of the three coordinates has to be a text of exactly one word. If one is not,
            // fewer than 3 words are gathered and the whole key is left out.
            for (size_t c = 0; c < 3; ++c) {
                std::vector<uint32_t> one;
                if (HexWords(v.Get(static_cast<int>(c)), &one) && one.size() == 1)
                    words.push_back(one[0]);
            }
            if (words.size() == 3)
                out[key] = tinygltf::Value(Base64Words(words.data(), 3));
        } else if (key != "targets") {
            out[key] = v;
        }
    }
    // Its digests took the words a byte at a time.
    if (basePositions == nullptr && o.Has("digest"))
        out["digestByBytes"] = tinygltf::Value(true);
    // Has to follow the loop, since the targets need the base's positions and normals, whatever
    // order the keys come in. basePositions is null only in the outer call, so the recursion goes
    // one level deep, however far the file nests its targets.
    const tinygltf::Value& targets = o.Get("targets");
    if (basePositions == nullptr && targets.IsArray()) {
        tinygltf::Value::Array list;
        for (size_t k = 0; k < targets.ArrayLen(); ++k) {
            // An entry that is not an object is passed on unchanged, so the targets after it keep
            // their places in the list.
            const tinygltf::Value& t = targets.Get(static_cast<int>(k));
            list.push_back(t.IsObject() ? Upgraded(t, &positions, &normals) : t);
        }
        out["targets"] = tinygltf::Value(std::move(list));
    }
    return tinygltf::Value(std::move(out));
}

} // namespace

tinygltf::Value RecordOf(const tinygltf::Value& extras) {
    if (!extras.IsObject() || !extras.Has("gmdc"))
        return tinygltf::Value();
    const tinygltf::Value& o = extras.Get("gmdc");
    // Records of the earlier format are objects.
    if (o.IsObject())
        return Upgraded(o, nullptr, nullptr);
    if (!o.IsString())
        return tinygltf::Value();
    // The limit of 8 levels bounds the parser's recursion, whatever the text holds.
    return ParseRecord(o.Get<std::string>(), 8);
}

} // namespace gmdc_gltf
