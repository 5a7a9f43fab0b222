/*
 * Converts between single-byte host text and UTF-8. Both decoders step through the text with
 * NextCodePoint and differ in what they do with a code that fits no byte: Utf8ToLatin1 gives up
 * the whole text, while Utf8ToLatin1Lenient writes '?' and goes on.
 */
#include "latin1_text.h"

namespace gmdc_host {
namespace {

// The next code point of UTF-8 text at i (advanced past it), or -1 for a byte
// sequence that is not UTF-8.
long NextCodePoint(std::string_view text, size_t* i) {
    // The caller must pass *i below text.size().
    const unsigned char lead = static_cast<unsigned char>(text[*i]);
    int extra = 0;
    long code = 0;
    if (lead < 0x80) {
        code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        code = lead & 0x07;
    } else {
        // Every call advances by at least one byte, even when it fails, so the callers' loops end.
        ++*i;
        return -1;
    }
    ++*i;
    for (int k = 0; k < extra; ++k) {
        if (*i >= text.size())
            return -1;
        const unsigned char next = static_cast<unsigned char>(text[*i]);
        // The offending byte is not consumed: C3 41 gives -1, and the next call returns 'A'.
        if ((next & 0xC0) != 0x80)
            return -1;
        code = (code << 6) | (next & 0x3F);
        ++*i;
    }
    // The smallest code for each length, which refuses overlong forms: C0 80 decodes to 0, but two
    // bytes must reach 0x80.
    static const long kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10FFFF)
        return -1;
    return code;
}

} // namespace

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            out += byte;
        } else {
            // E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> Utf8ToLatin1(std::string_view text) {
    std::string bytes;
    size_t i = 0;
    while (i < text.size()) {
        const long code = NextCodePoint(text, &i);
        if (code < 0 || code > 0xFF)
            return std::nullopt;
        bytes.push_back(static_cast<char>(static_cast<unsigned char>(code)));
    }
    return bytes;
}

std::string Utf8ToLatin1Lenient(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const long code = NextCodePoint(text, &i);
        // Zero joins the failures here, whereas Utf8ToLatin1 keeps it as a zero byte.
        out.push_back(
            code <= 0 || code > 0xFF ? '?' : static_cast<char>(static_cast<unsigned char>(code)));
    }
    return out;
}

} // namespace gmdc_host
