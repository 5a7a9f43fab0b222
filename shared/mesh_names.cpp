/*
 * Builds the mesh names and comment lines that carry morph and model data as text, and reads some
 * of them back. The builders return complete text, comment lines ending in CR LF, and the parsers
 * return false without touching their outputs when the text does not match. The parser for mesh
 * names calls the builder to check its result, so the two must change together.
 */
#include "mesh_names.h"

#include "comment_keys.h"
#include "comment_numbers.h"

#include <cstdio>

namespace gmdc {

namespace {

// Digits from at (at least one, at most nine); false otherwise.
bool Digits(const std::string& s, size_t* at, long* value) {
    const size_t start = *at;
    long v = 0;
    // Stopping at nine digits keeps the value at 999999999 or less, which fits a 32-bit long; a
    // tenth digit stays unread for the caller's next check to refuse.
    while (*at < s.size() && s[*at] >= '0' && s[*at] <= '9' && *at - start < 9)
        v = v * 10 + (s[(*at)++] - '0');
    *value = v;
    return *at > start;
}

} // namespace

std::string MorphMeshName(long reference, long k) {
    char text[64];
    std::snprintf(text, sizeof text, kMorphMeshNameFormat, static_cast<int>(reference),
                  static_cast<int>(k));
    return text;
}

bool ParseMorphMeshName(const std::string& name, long* reference, long* k) {
    static const char kMiddle[] = "MORPHMOD.";
    if (name.size() < 2 || name[0] != kMorphMeshMark)
        return false;
    size_t at = 1;
    long r = 0, index = 0;
    if (!Digits(name, &at, &r) || name.compare(at, sizeof kMiddle - 1, kMiddle) != 0)
        return false;
    at += sizeof kMiddle - 1;
    // Rebuilding the name accepts only the exact spelling MorphMeshName gives, so other spellings
    // of the same numbers are refused.
    if (!Digits(name, &at, &index) || at != name.size() || name != MorphMeshName(r, index))
        return false;
    *reference = r;
    *k = index;
    return true;
}

std::string MorphNamesLine(const std::string& first, const std::string& second) {
    return std::string(kMorphNamesKey) + " " + first + " " + second + "\r\n";
}

bool MorphNamesOf(const std::string& comment, std::string* names) {
    const std::string prefix = std::string(kMorphNamesKey) + " ";
    if (comment.compare(0, prefix.size(), prefix) != 0)
        return false;
    // The names stay one string: "A B" comes back unsplit, and without a line end the rest of the
    // comment is taken.
    const size_t end = comment.find_first_of("\r\n", prefix.size());
    *names = comment.substr(prefix.size(),
                            end == std::string::npos ? std::string::npos : end - prefix.size());
    return true;
}

std::string ModelNameOpacityLines(const std::string& name, long opacity) {
    // Joined rather than formatted, so a name is kept whole whatever bytes it
    // holds.
    return std::string(kModelNameKey) + " " + name + "\r\n" + kOpacityKey + " " +
           std::to_string(opacity) + "\r\n";
}

std::string NumSkinWgtsLine(int weights) {
    return std::string(kNumSkinWgtsKey) + " " + std::to_string(weights) + "\r\n";
}

std::string MorphRefNumLine(long reference) {
    return std::string(kMorphRefNumKey) + " " + std::to_string(reference) + "\r\n";
}

bool MorphReferenceOf(const std::string& comment, int32_t* reference) {
    // Unlike the names key, this one may stand anywhere in the comment; only its first occurrence
    // is tried.
    const size_t at = comment.find(kMorphRefNumKey);
    if (at == std::string::npos)
        return false;
    int32_t value = 0;
    if (ScanTokenAndDecimal(comment.c_str() + at, &value) != NumberScan::kFound)
        return false;
    *reference = value;
    return true;
}

} // namespace gmdc
