// Host texts are single-byte: each byte is the character of the same code,
// U+0000 to U+00FF. Files of ours (model JSON, glTF) hold them as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gmdc_host {

// The bytes as UTF-8: below 0x80 unchanged, the others as two bytes each.
std::string Latin1ToUtf8(std::string_view bytes);

// The UTF-8 text back as bytes; none for a character above U+00FF or text
// that is not UTF-8.
std::optional<std::string> Utf8ToLatin1(std::string_view text);

// The same for text from elsewhere: every character above U+00FF, every
// sequence that is not UTF-8, and U+0000 (which would end a host text) become
// '?'.
std::string Utf8ToLatin1Lenient(std::string_view text);

} // namespace gmdc_host
