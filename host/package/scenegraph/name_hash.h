// How a scenegraph resource's name becomes its key: the name after its last
// '!', trimmed and lower-cased, hashed to the instance (CRC-24 with the top
// byte set) and the resource word (CRC-32/MPEG-2). A prefix ("##0x1c050000!"
// or "#0x1c050000!") may name the group to look in; it never enters the hash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gmdc_package {

uint32_t Crc24(std::string_view bytes);      // OpenPGP CRC-24, no reflection
uint32_t Crc32Mpeg2(std::string_view bytes); // CRC-32/MPEG-2

// The name as stored without any prefix: the part after the last '!'.
std::string_view WithoutPrefix(std::string_view name);
// The text that is hashed: without prefix, blanks cut, lower-cased.
std::string HashedName(std::string_view name);
// The name with SUFFIX ("_txmt") added unless it already ends in it (any case).
std::string WithSuffix(std::string_view name, std::string_view suffix);
// The group a "##0x........!" or "#0x........!" prefix names; none for other
// prefixes (lot tags) and unprefixed names.
std::optional<uint32_t> PrefixGroup(std::string_view name);

struct NameHash {
    uint32_t instance = 0;
    uint32_t resource = 0;
};
NameHash HashName(std::string_view name);

} // namespace gmdc_package
