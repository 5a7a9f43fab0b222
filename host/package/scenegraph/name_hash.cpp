/*
 * Turns resource names into the pair of hashes used in resource keys, and handles the prefix and
 * suffix around the hashed text. HashName passes its argument through HashedName and feeds the
 * same text to both CRCs. HashedName adds no suffix, so a caller that wants one applies WithSuffix
 * first. PrefixGroup must be given the name with its prefix still on. The functions share no
 * state.
 */
#include "name_hash.h"

#include <cctype>

namespace gmdc_package {

namespace {

constexpr uint32_t kCrc24Poly = 0x864CFBu;
constexpr uint32_t kCrc24Init = 0xB704CEu;
constexpr uint32_t kCrc32Poly = 0x04C11DB7u;
constexpr uint32_t kInstanceHighByte = 0xFF000000u;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

uint32_t Crc24(std::string_view bytes) {
    uint32_t crc = kCrc24Init;
    for (char c : bytes) {
        crc ^= static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16;
        for (int bit = 0; bit < 8; ++bit) {
            crc <<= 1;
            if (crc & 0x1000000u) {
                crc ^= kCrc24Poly;
            }
        }
    }
    // The polynomial constant has no bit 24, so carries stay set and shift further up. The loop
    // tests bit 24 alone, so they do no harm, and the mask drops them here.
    return crc & 0xFFFFFFu;
}

uint32_t Crc32Mpeg2(std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= static_cast<uint32_t>(static_cast<unsigned char>(c)) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ kCrc32Poly : crc << 1;
        }
    }
    return crc;
}

std::string_view WithoutPrefix(std::string_view name) {
    // The last '!' ends the prefix here, while PrefixGroup reads only up to the first one.
    const size_t bang = name.rfind('!');
    return bang == std::string_view::npos ? name : name.substr(bang + 1);
}

std::string HashedName(std::string_view name) {
    std::string_view s = WithoutPrefix(name);
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    std::string out(s);
    for (char& c : out) {
        c = Lower(c);
    }
    return out;
}

std::string WithSuffix(std::string_view name, std::string_view suffix) {
    std::string out(name);
    // note: blanks cut before comparing, as hashing cuts them
    std::string_view trimmed = name;
    while (!trimmed.empty() && IsBlank(trimmed.back())) {
        trimmed.remove_suffix(1);
    }
    if (trimmed.size() >= suffix.size()) {
        const std::string_view tail = trimmed.substr(trimmed.size() - suffix.size());
        bool same = true;
        for (size_t i = 0; i < suffix.size(); ++i) {
            same = same && Lower(tail[i]) == Lower(suffix[i]);
        }
        if (same) {
            // A name that already has the suffix comes back unchanged, trailing blanks included.
            // Otherwise the blanks go first, so "chair " gives "chair_txmt", not "chair _txmt".
            return out;
        }
    }
    return std::string(trimmed) + std::string(suffix);
}

std::optional<uint32_t> PrefixGroup(std::string_view name) {
    const size_t bang = name.find('!');
    if (bang == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view prefix = name.substr(0, bang);
    if (prefix.substr(0, 2) == "##") {
        prefix.remove_prefix(2);
    } else if (prefix.substr(0, 1) == "#") {
        prefix.remove_prefix(1);
    } else {
        return std::nullopt;
    }
    // Three characters are the least that leave a digit after "0x". With at most eight digits the
    // shifts below cannot overflow 32 bits: "##0x1F!a" leaves "1F", giving 1, then 1 * 16 + 15 =
    // 31.
    if (prefix.size() < 3 || prefix[0] != '0' || (prefix[1] != 'x' && prefix[1] != 'X')) {
        return std::nullopt;
    }
    prefix.remove_prefix(2);
    if (prefix.empty() || prefix.size() > 8) {
        return std::nullopt;
    }
    uint32_t group = 0;
    for (char c : prefix) {
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (Lower(c) >= 'a' && Lower(c) <= 'f')      ? Lower(c) - 'a' + 10
                                                                  : -1;
        if (v < 0) {
            return std::nullopt;
        }
        group = (group << 4) | static_cast<uint32_t>(v);
    }
    return group;
}

NameHash HashName(std::string_view name) {
    const std::string hashed = HashedName(name);
    return NameHash{Crc24(hashed) | kInstanceHighByte, Crc32Mpeg2(hashed)};
}

} // namespace gmdc_package
