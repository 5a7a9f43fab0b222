#include "record_bits.h"

#include <meshoptimizer.h>

namespace gmdc_gltf {

using gmdc_host::Failure;
using gmdc_host::Result;

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const unsigned char* bytes, size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < size; i += 3) {
        const uint32_t v =
            (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    if (i < size) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < size)
            v |= uint32_t(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// The value of a base64 character, or -1.
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

Result<std::vector<unsigned char>> Bytes(const std::string& text) {
    if (text.size() % 4 != 0)
        return Failure("a base64 text whose length is not a multiple of 4");
    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        size_t pad = 0;
        if (last && text[i + 3] == '=')
            pad = text[i + 2] == '=' ? 2 : 1;
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            const int s = k >= 4 - pad ? 0 : Sextet(text[i + k]);
            if (s < 0)
                return Failure("a character that is not base64");
            v = (v << 6) | static_cast<uint32_t>(s);
        }
        out.push_back(static_cast<unsigned char>(v >> 16));
        if (pad < 2)
            out.push_back(static_cast<unsigned char>(v >> 8));
        if (pad < 1)
            out.push_back(static_cast<unsigned char>(v));
    }
    return out;
}

void LittleEndian(const uint32_t* values, size_t count, std::vector<unsigned char>* out) {
    out->resize(4 * count);
    for (size_t i = 0; i < count; ++i)
        for (size_t b = 0; b < 4; ++b)
            (*out)[4 * i + b] = static_cast<unsigned char>(values[i] >> (8 * b));
}

std::vector<uint32_t> Words(const unsigned char* bytes, size_t count) {
    std::vector<uint32_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = uint32_t(bytes[4 * i]) | (uint32_t(bytes[4 * i + 1]) << 8) |
                 (uint32_t(bytes[4 * i + 2]) << 16) | (uint32_t(bytes[4 * i + 3]) << 24);
    return out;
}

} // namespace

std::string PackBits(const uint32_t* values, size_t count, size_t words) {
    std::vector<unsigned char> plain;
    LittleEndian(values, count * words, &plain);
    std::vector<unsigned char> packed(meshopt_encodeVertexBufferBound(count, 4 * words));
    packed.resize(
        meshopt_encodeVertexBuffer(packed.data(), packed.size(), plain.data(), count, 4 * words));
    return Base64(packed.data(), packed.size());
}

Result<std::vector<uint32_t>> UnpackBits(const std::string& text, size_t count, size_t words) {
    Result<std::vector<unsigned char>> packed = Bytes(text);
    if (!packed.ok())
        return packed.status();
    std::vector<unsigned char> plain(4 * words * count);
    if (meshopt_decodeVertexBuffer(plain.data(), count, 4 * words, packed.value().data(),
                                   packed.value().size()) != 0)
        return Failure("packed bits that do not decode to " + std::to_string(count) + " elements");
    return Words(plain.data(), words * count);
}

std::string Base64Words(const uint32_t* values, size_t count) {
    std::vector<unsigned char> plain;
    LittleEndian(values, count, &plain);
    return Base64(plain.data(), plain.size());
}

Result<std::vector<uint32_t>> WordsOfBase64(const std::string& text) {
    Result<std::vector<unsigned char>> bytes = Bytes(text);
    if (!bytes.ok())
        return bytes.status();
    if (bytes.value().size() % 4 != 0)
        return Failure("base64 that is not whole 32-bit words");
    return Words(bytes.value().data(), bytes.value().size() / 4);
}

} // namespace gmdc_gltf

namespace gmdc_gltf {

bool JsonDepthWithin(const std::string& text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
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
