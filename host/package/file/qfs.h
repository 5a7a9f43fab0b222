// QFS compression as resources of a package store it: a 9-byte head (the
// record's stored size, flags 0x10, 0xFB, the uncompressed size in three
// big-endian bytes), then a stream of opcodes, each copying literal bytes from
// the input and then a run from earlier in the output.
#pragma once

#include "status.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gmdc_package {

// The head the encoder writes; the decoder also reads heads with 4-byte sizes
// (flag 0x80) and with a compressed size (flag 0x01).
constexpr size_t kQfsHeadSize = 9;
// The most the 3-byte size of the head can state.
constexpr uint32_t kQfsMaxSize = 0xFFFFFFu;

struct QfsHead {
    uint32_t storedSize = 0;       // the first word: the whole record's size
    uint32_t uncompressedSize = 0; // what the stream decodes to
    size_t streamOffset = 0;       // where the opcodes begin
};

// The head of a record, or nothing when the bytes do not begin with one.
bool ReadQfsHead(const unsigned char* data, size_t size, QfsHead* head);

// Decodes a whole record. Every literal run is checked against the input
// left and every copy against the output written; the output is exactly the
// head's size. The head's size is refused when no stream of this many bytes
// could produce it, so a damaged head cannot make a large allocation.
gmdc_host::Result<std::vector<unsigned char>> QfsDecode(const unsigned char* data, size_t size);

// Encodes bytes as a record (greedy: at each place the longest earlier run
// within reach, in the shortest opcode that carries it). Refuses more than
// kQfsMaxSize bytes.
gmdc_host::Result<std::vector<unsigned char>> QfsEncode(const unsigned char* data, size_t size);

} // namespace gmdc_package
