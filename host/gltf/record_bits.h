// The bits a record keeps beside the binary attributes, as JSON text: words
// of one element kept together (a vertex's three components, a vertex's seven
// skin integers), packed with meshoptimizer's lossless vertex codec (which
// keeps what neighbouring elements share once) and written as base64.
#pragma once

#include "hex_digit.h"
#include "status.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gmdc_gltf {

// count elements of words 32-bit words each (words from 1 to 64).
std::string PackBits(const uint32_t* values, size_t count, size_t words);

// The count elements a packed text holds, or a failure for a text that is no
// such packing. The caller bounds count by what the file holds.
gmdc_host::Result<std::vector<uint32_t>> UnpackBits(const std::string& text, size_t count,
                                                    size_t words);

// Plain base64 of little-endian words (a few words a bone) and back; the
// count is the text's.
std::string Base64Words(const uint32_t* values, size_t count);
gmdc_host::Result<std::vector<uint32_t>> WordsOfBase64(const std::string& text);

} // namespace gmdc_gltf

namespace gmdc_gltf {

// Whether no value of a JSON text lies deeper than limit arrays and objects
// (brackets counted outside strings; the text need not be valid JSON).
bool JsonDepthWithin(const std::string& text, int limit);

} // namespace gmdc_gltf

#include <tiny_gltf.h>

namespace gmdc_gltf {

// The value of a hexadecimal digit (either case), or -1.
using gmdc::HexDigit;

// A record's JSON text as a value: null-typed for a text that is not one
// JSON object, or that nests deeper than depth containers. Strings keep
// their UTF-8; integers that fit an int are ints, other numbers doubles.
tinygltf::Value ParseRecord(const std::string& text, int depth);

// The record of a node's extras: the JSON text our writer leaves in
// extras.gmdc, parsed (an object there is taken as it is). Null-typed when
// there is none or it is no JSON object; ours nest three levels, and one
// deeper than eight is refused.
tinygltf::Value RecordOf(const tinygltf::Value& extras);

} // namespace gmdc_gltf
