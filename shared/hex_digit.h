// The value of one hexadecimal digit, for every reader of hexadecimal text
// (record bits, digests, escaped characters in JSON strings).
#pragma once

namespace gmdc {

// The value of a hexadecimal digit (either case), or -1 for any other char.
constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace gmdc
