// Numbers in names and comments, written and read as the C locale writes and
// reads them, whatever locale the host's process has set: the plug-ins run in
// the host's process, and a decimal comma there must not change a comment.
//
// The scans behave like the printf and scanf conversions the comment lines
// are defined by ("%f", "%s %ld", "%s %lx", "%s %f ..."), with blanks as the C
// locale knows them (space, tab, line feed, vertical tab, form feed, carriage
// return), and with defined results for every text: an integer that does not
// fit 32 bits is reported as such, on every platform alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "joint_record.h"

namespace gmdc {

// "%f" of value: fixed notation with six decimals and a point. Writes at most
// size - 1 characters and a terminator; returns the length of the whole text.
size_t FormatFixed6(float value, char* out, size_t size);

// The "ImpQuatDat:" line of a joint record (the seven values in "%f").
void FormatImpQuatDat(const JointRecord& joint, char* out, size_t size);

// Skips blanks, then copies up to size - 1 characters that are not blanks (at
// most 127 for the usual 128-byte fields), as "%127s" does. Returns the
// position after them, or null when only blanks (or nothing) were left.
const char* ScanToken(const char* at, char* token, size_t size);

enum class NumberScan {
    kFound,   // both fields were there; the value is set
    kMissing, // fewer than two fields
    kTooWide, // the number does not fit 32 bits
};

// "%s %ld" from at: a token, then a signed decimal. A number from -2^31 to
// 2^32 - 1 fits 32 bits and gives its low 32 bits; anything wider is kTooWide.
NumberScan ScanTokenAndDecimal(const char* at, int32_t* value);

// "%s %lx" from at: a token, then a hexadecimal number (sign and 0x prefix
// allowed). A magnitude up to 0xFFFFFFFF fits and gives its low 32 bits.
NumberScan ScanTokenAndHex(const char* at, int32_t* value);

// "%s %f %f ..." from text with count floats. Returns the number of fields
// found (the token counts as one), so count + 1 means all were there. Each
// float is read as strtof reads it in the C locale: decimal or hexadecimal,
// "inf", "infinity" and "nan" in any case, overflow to infinity, underflow to
// zero.
int ScanTokenAndFloats(const char* text, char* token, size_t tokenSize, float* values, int count);

} // namespace gmdc
