#include "comment_numbers.h"

#include "hex_digit.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace gmdc {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p)) {
        ++p;
    }
    return p;
}

// Reads digits of the base from p into a magnitude, noting when it passes
// 32 bits. Returns the position after them; none read leaves p.
const char* ReadMagnitude(const char* p, int base, uint64_t* magnitude, bool* wide) {
    *magnitude = 0;
    *wide = false;
    for (;; ++p) {
        const int digit = HexDigit(*p);
        if (digit < 0 || digit >= base) {
            return p;
        }
        if (!*wide) {
            *magnitude = *magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
            if (*magnitude > 0xFFFFFFFFull) {
                *wide = true;
            }
        }
    }
}

NumberScan ScanTokenAndInteger(const char* at, int32_t* value, bool hex) {
    char token[128];
    const char* p = ScanToken(at, token, sizeof token);
    if (p == nullptr) {
        return NumberScan::kMissing;
    }
    p = SkipBlanks(p);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (hex && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) {
        p += 2;
    }
    uint64_t magnitude = 0;
    bool wide = false;
    const char* end = ReadMagnitude(p, hex ? 16 : 10, &magnitude, &wide);
    if (end == p) {
        return NumberScan::kMissing;
    }
    // A signed decimal fits from -2^31 up; a hexadecimal value, like an
    // unsigned one, by its magnitude.
    if (wide || (negative && !hex && magnitude > 0x80000000ull)) {
        return NumberScan::kTooWide;
    }
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative) {
        bits = 0u - bits;
    }
    std::memcpy(value, &bits, sizeof bits);
    return NumberScan::kFound;
}

// The value of a float text that std::from_chars found out of range: infinity
// for one too large, zero for one too small, as strtof gives them.
float OutOfRange(const char* begin, const char* end, bool negative) {
    double wide = 0.0;
    const std::from_chars_result asDouble = std::from_chars(begin, end, wide);
    bool overflow = false;
    if (asDouble.ec == std::errc()) {
        overflow = std::fabs(wide) > static_cast<double>(std::numeric_limits<float>::max());
    } else {
        // Beyond double as well: the exponent's sign tells, and without one a
        // value with a non-zero digit before the point is the large kind.
        const char* mark = nullptr;
        for (const char* p = begin; p < end; ++p) {
            if (*p == 'e' || *p == 'E' || *p == 'p' || *p == 'P') {
                mark = p;
                break;
            }
        }
        if (mark != nullptr) {
            overflow = mark + 1 < end && mark[1] != '-';
        } else {
            for (const char* p = begin; p < end && *p != '.'; ++p) {
                if (*p != '0') {
                    overflow = true;
                    break;
                }
            }
        }
    }
    const float magnitude = overflow ? std::numeric_limits<float>::infinity() : 0.0f;
    return negative ? -magnitude : magnitude;
}

// One "%f" field from p (blanks first). Returns the position after it, or null
// when no number is there.
const char* ScanFloat(const char* p, float* value) {
    p = SkipBlanks(p);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const char* end = p + std::strlen(p);
    float parsed = 0.0f;
    std::from_chars_result result{};
    const bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
                           (HexDigit(p[2]) >= 0 || (p[2] == '.' && HexDigit(p[3]) >= 0));
    if (hexPrefix) {
        result = std::from_chars(p + 2, end, parsed, std::chars_format::hex);
    } else {
        result = std::from_chars(p, end, parsed, std::chars_format::general);
    }
    if (result.ec == std::errc::result_out_of_range) {
        *value = OutOfRange(hexPrefix ? p + 2 : p, result.ptr, negative);
        return result.ptr;
    }
    if (result.ec != std::errc()) {
        return nullptr;
    }
    *value = negative ? -parsed : parsed;
    return result.ptr;
}

} // namespace

size_t FormatFixed6(float value, char* out, size_t size) {
    // The longest float in fixed notation: 39 digits, the point and six
    // decimals, and a sign.
    char text[64];
    const std::to_chars_result result = std::to_chars(
        text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, 6);
    const size_t length = result.ec == std::errc() ? static_cast<size_t>(result.ptr - text) : 0;
    if (size != 0) {
        const size_t copied = length < size - 1 ? length : size - 1;
        std::memcpy(out, text, copied);
        out[copied] = '\0';
    }
    return length;
}

void FormatImpQuatDat(const JointRecord& joint, char* out, size_t size) {
    const float values[7] = {joint.x, joint.y, joint.z, joint.w, joint.tx, joint.ty, joint.tz};
    // "ImpQuatDat: %f %f %f %f %f %f %f\r\n"
    char line[7 * 64 + 32] = "ImpQuatDat:";
    size_t used = std::strlen(line);
    for (float value : values) {
        line[used++] = ' ';
        used += FormatFixed6(value, line + used, sizeof line - used);
    }
    std::memcpy(line + used, "\r\n", 3);
    if (size != 0) {
        const size_t length = used + 2;
        const size_t copied = length < size - 1 ? length : size - 1;
        std::memcpy(out, line, copied);
        out[copied] = '\0';
    }
}

const char* ScanToken(const char* at, char* token, size_t size) {
    const char* p = SkipBlanks(at);
    size_t length = 0;
    while (*p != '\0' && !IsBlank(*p) && length + 1 < size) {
        token[length++] = *p++;
    }
    if (size != 0) {
        token[length] = '\0';
    }
    return length == 0 ? nullptr : p;
}

NumberScan ScanTokenAndDecimal(const char* at, int32_t* value) {
    return ScanTokenAndInteger(at, value, false);
}

NumberScan ScanTokenAndHex(const char* at, int32_t* value) {
    return ScanTokenAndInteger(at, value, true);
}

int ScanTokenAndFloats(const char* text, char* token, size_t tokenSize, float* values, int count) {
    const char* p = ScanToken(text, token, tokenSize);
    if (p == nullptr) {
        return 0;
    }
    int found = 1;
    for (int i = 0; i < count; ++i) {
        p = ScanFloat(p, &values[i]);
        if (p == nullptr) {
            break;
        }
        ++found;
    }
    return found;
}

} // namespace gmdc
