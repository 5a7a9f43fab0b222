/*
 * Reads and writes QFS records: a head with sizes, then a stream of opcodes that mix literal bytes
 * with copies of earlier output. QfsDecode takes the sizes from ReadQfsHead and runs the opcodes,
 * checking each run against the input left and the output stated. QfsEncode does the reverse with
 * a greedy search: a hash of three bytes leads to earlier places, the longest match becomes a
 * copy, and the bytes between copies become literals. The opcode layouts in PutCopy and
 * FlushLiterals mirror the decoder's branches, so a change to one side needs the same change in
 * the other.
 */
#include "qfs.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace gmdc_package {
namespace {

using gmdc_host::Failure;
using gmdc_host::Result;

// width is at most 4 here; a wider field would push its first bytes out of the result.
uint32_t BigEndian(const unsigned char* p, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value = (value << 8) | p[i];
    return value;
}

// The longest copy an opcode carries, and the ratio of output to input that
// no stream can exceed: a 4-byte opcode copies at most 1,028 bytes.
constexpr size_t kMaxCopy = 1028;
// 1028 / 4 + 1 is 258, one above the best ratio of 257, so that rounding cannot refuse an honest
// stream.
constexpr size_t kMaxExpansion = kMaxCopy / 4 + 1;

} // namespace

bool ReadQfsHead(const unsigned char* data, size_t size, QfsHead* head) {
    if (size < kQfsHeadSize || data[5] != 0xFB)
        return false;
    const unsigned flags = data[4];
    // Masks out the two bits that may vary, 0x80 and 0x01, so the flags accepted are 0x10, 0x11,
    // 0x90 and 0x91.
    if ((flags & 0x7E) != 0x10)
        return false;
    // 0x80 widens both size fields from 3 to 4 bytes. With flags 0x10 the uncompressed size is at
    // 6 and the stream at 9; with 0x11 they are at 9 and 12.
    const size_t width = (flags & 0x80) != 0 ? 4 : 3;
    size_t at = 6;
    // A compressed size, when flagged, comes before the uncompressed one.
    if ((flags & 0x01) != 0)
        at += width;
    if (size - at < width)
        return false;
    head->storedSize = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                       (static_cast<uint32_t>(data[2]) << 16) |
                       (static_cast<uint32_t>(data[3]) << 24);
    head->uncompressedSize = BigEndian(data + at, width);
    head->streamOffset = at + width;
    return true;
}

Result<std::vector<unsigned char>> QfsDecode(const unsigned char* data, size_t size) {
    QfsHead head;
    if (!ReadQfsHead(data, size, &head))
        return Failure("no QFS head");
    const size_t outSize = head.uncompressedSize;
    const size_t streamSize = size - head.streamOffset;
    // Stops a damaged head from causing a huge allocation for a tiny stream. With 10 stream bytes,
    // a stated size of 2,838 or more is refused, as 2,838 / 258 is 11.
    if (outSize / kMaxExpansion > streamSize)
        return Failure("the head states " + std::to_string(outSize) +
                       " bytes, more than its stream of " + std::to_string(streamSize) +
                       " bytes can hold");
    std::vector<unsigned char> out(outSize);
    const unsigned char* in = data + head.streamOffset;
    const unsigned char* const end = data + size;
    size_t written = 0;
    for (;;) {
        if (in == end) {
            if (written == outSize)
                break; // a stream may end without its stop code once the output is whole
            return Failure("the stream ends after " + std::to_string(written) + " of " +
                           std::to_string(outSize) + " bytes");
        }
        const size_t left = static_cast<size_t>(end - in);
        const unsigned b0 = in[0];
        size_t opcodeSize = 1, literals = 0, length = 0, distance = 0;
        bool stop = false;
        // The first byte alone fixes the opcode's size, which is checked against the bytes left
        // before the others are read.
        if (b0 < 0x80) {
            opcodeSize = 2;
        } else if (b0 < 0xC0) {
            opcodeSize = 3;
        } else if (b0 < 0xE0) {
            opcodeSize = 4;
        }
        if (left < opcodeSize)
            return Failure("an opcode is cut off at the end of the stream");
        const unsigned b1 = opcodeSize > 1 ? in[1] : 0;
        const unsigned b2 = opcodeSize > 2 ? in[2] : 0;
        const unsigned b3 = opcodeSize > 3 ? in[3] : 0;
        // Three copy forms with growing reach: lengths 3 to 10 within 1,024 bytes, 4 to 67 within
        // 16,384, and 5 to 1,028 within 131,072. Each also carries 0 to 3 literals. From 0xE0 an
        // opcode has literals only, 4 to 112 in steps of 4, and from 0xFC it has 0 to 3 and ends
        // the stream.
        if (b0 < 0x80) {
            literals = b0 & 3;
            length = ((b0 >> 2) & 7) + 3;
            distance = ((b0 & 0x60u) << 3) + b1 + 1;
        } else if (b0 < 0xC0) {
            literals = b1 >> 6;
            length = (b0 & 0x3F) + 4;
            distance = ((b1 & 0x3Fu) << 8) + b2 + 1;
        } else if (b0 < 0xE0) {
            literals = b0 & 3;
            length = ((b0 & 0x0Cu) << 6) + b3 + 5;
            distance = ((b0 & 0x10u) << 12) + (b1 << 8) + b2 + 1;
        } else if (b0 < 0xFC) {
            literals = ((b0 & 0x1F) + 1) * 4;
        } else {
            literals = b0 & 3;
            stop = true;
        }
        in += opcodeSize;
        if (literals > static_cast<size_t>(end - in))
            return Failure("a literal run of " + std::to_string(literals) +
                           " bytes goes past the end of the stream");
        if (literals > outSize - written)
            return Failure("a literal run goes past the stated size of " + std::to_string(outSize) +
                           " bytes");
        // An empty output may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (literals != 0)
            std::memcpy(out.data() + written, in, literals);
        in += literals;
        written += literals;
        if (length != 0) {
            // Distance counts back from the end of the output, after this opcode's own literals.
            // The bytes 05 00 61 give one literal 0x61, then a copy of length 4 at distance 1,
            // which repeats it: five bytes of 0x61.
            if (distance > written)
                return Failure("a copy reaches " + std::to_string(distance) +
                               " bytes back with only " + std::to_string(written) + " written");
            if (length > outSize - written)
                return Failure("a copy goes past the stated size of " + std::to_string(outSize) +
                               " bytes");
            // Byte by byte: the ranges may overlap.
            unsigned char* o = out.data() + written;
            const unsigned char* from = o - distance;
            for (size_t i = 0; i < length; ++i)
                o[i] = from[i];
            written += length;
        }
        if (stop)
            break;
    }
    // A stop code may come too early; bytes after it are not looked at.
    if (written != outSize)
        return Failure("the stream gives " + std::to_string(written) + " bytes, its head states " +
                       std::to_string(outSize));
    return out;
}

namespace {

// Also the size of the ring of chain links, indexed by position modulo this value.
constexpr size_t kWindow = 131072; // the farthest a copy reaches
constexpr size_t kHashBits = 16;
constexpr size_t kMaxChain = 96; // candidates tried at one place
constexpr size_t kNone = ~static_cast<size_t>(0);

// Needs three readable bytes at p. The product wraps at 32 bits and its top 16 bits pick one of
// 65,536 buckets; different bytes can share one, so a match must still be compared.
size_t Hash3(const unsigned char* p) {
    const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16);
    return static_cast<size_t>((v * 2654435761u) >> (32 - kHashBits));
}

// The shortest copy each distance can carry.
size_t MinLength(size_t distance) {
    // PutCopy relies on these limits: a shorter match would make its length - 4 or length - 5 wrap
    // below zero.
    return distance <= 1024 ? 3 : distance <= 16384 ? 4 : 5;
}

void Put(std::vector<unsigned char>& out, size_t value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
}

// Literal runs of 4 to 112 bytes, leaving fewer than 4 for the next opcode.
void FlushLiterals(std::vector<unsigned char>& out, const unsigned char* data, size_t* from,
                   size_t to) {
    // With 118 bytes pending, a run of 112 goes out under 0xFB and one of 4 under 0xE0, leaving 2.
    // from moves along, so the caller sees what is left.
    while (to - *from >= 4) {
        const size_t run = std::min<size_t>((to - *from) & ~static_cast<size_t>(3), 112);
        Put(out, 0xE0 + run / 4 - 1);
        out.insert(out.end(), data + *from, data + *from + run);
        *from += run;
    }
}

// Takes the shortest form that fits; literals must be 0 to 3. Length 300 at distance 70,000 with 2
// literals gives D6 11 6F 27: the 0x10 bit carries 65,536 of the distance, and the 0x04 bit
// carries 256 of the length.
void PutCopy(std::vector<unsigned char>& out, size_t literals, size_t length, size_t distance) {
    const size_t d = distance - 1;
    if (length <= 10 && distance <= 1024) {
        Put(out, ((d >> 3) & 0x60) | ((length - 3) << 2) | literals);
        Put(out, d);
    } else if (length <= 67 && distance <= 16384) {
        Put(out, 0x80 | (length - 4));
        Put(out, (literals << 6) | (d >> 8));
        Put(out, d);
    } else {
        const size_t l = length - 5;
        Put(out, 0xC0 | ((d >> 12) & 0x10) | ((l >> 6) & 0x0C) | literals);
        Put(out, d >> 8);
        Put(out, d);
        Put(out, l);
    }
}

} // namespace

Result<std::vector<unsigned char>> QfsEncode(const unsigned char* data, size_t size) {
    if (size > kQfsMaxSize)
        return Failure("a resource of " + std::to_string(size) +
                       " bytes is more than a QFS head can state (16 MiB)");
    // Room for the head, filled in last because the stored size is known only then.
    std::vector<unsigned char> out(kQfsHeadSize);
    out.reserve(kQfsHeadSize + size + size / 16 + 16);
    std::vector<size_t> head(size_t{1} << kHashBits, kNone);
    std::vector<size_t> chain(std::min(size, kWindow), kNone);
    // Links a position to the previous one with the same hash and makes it the newest. The last
    // two positions have no three bytes to hash and are left out.
    auto insert = [&](size_t at) {
        if (size - at < 3)
            return;
        const size_t h = Hash3(data + at);
        chain[at % kWindow] = head[h];
        head[h] = at;
    };
    size_t pos = 0, literalStart = 0;
    // Six bytes of 0x61 show the path: position 0 finds nothing and is inserted, position 1
    // matches it for 5 bytes at distance 1, and the stream is 09 00 61 FC.
    while (pos < size) {
        size_t bestLength = 0, bestDistance = 0;
        if (size - pos >= 3) {
            const size_t limit = std::min(size - pos, kMaxCopy);
            size_t candidate = head[Hash3(data + pos)];
            for (size_t tries = 0; candidate != kNone && tries < kMaxChain; ++tries) {
                const size_t distance = pos - candidate;
                // Links lead to ever older positions, so once one is too far the rest are too.
                if (distance > kWindow)
                    break;
                // A candidate can beat the best match only if it also agrees at the byte just past
                // it, which saves most full comparisons.
                if (data[candidate + bestLength] == data[pos + bestLength] || bestLength == 0) {
                    size_t length = 0;
                    while (length < limit && data[candidate + length] == data[pos + length])
                        ++length;
                    if (length >= MinLength(distance) && length > bestLength) {
                        bestLength = length;
                        bestDistance = distance;
                        // Nothing longer is possible, and the test above would otherwise read past
                        // the data when the match reaches its end.
                        if (length == limit)
                            break;
                    }
                }
                const size_t next = chain[candidate % kWindow];
                if (next == kNone || next >= candidate)
                    break;
                candidate = next;
            }
        }
        if (bestLength == 0) {
            insert(pos);
            ++pos;
            continue;
        }
        // Only after this are there fewer than 4 literals, as many as a copy opcode can carry.
        // Their bytes follow the opcode, as the decoder expects.
        FlushLiterals(out, data, &literalStart, pos);
        const size_t literals = pos - literalStart;
        PutCopy(out, literals, bestLength, bestDistance);
        out.insert(out.end(), data + literalStart, data + pos);
        // Places inside the copy are inserted too, so that later matches can start there.
        for (size_t i = 0; i < bestLength; ++i)
            insert(pos + i);
        pos += bestLength;
        literalStart = pos;
    }
    FlushLiterals(out, data, &literalStart, size);
    // The stop code carries the last 0 to 3 literals; empty input gives just the head and 0xFC.
    Put(out, 0xFC + (size - literalStart));
    out.insert(out.end(), data + literalStart, data + size);

    const size_t stored = out.size();
    if (stored > 0xFFFFFFFFu)
        return Failure("the compressed record is too large");
    // The stored size counts the head too and is little-endian, while the uncompressed size below
    // is big-endian: 70,000 becomes 01 11 70.
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = static_cast<unsigned char>(stored >> (8 * i));
    out[4] = 0x10;
    out[5] = 0xFB;
    out[6] = static_cast<unsigned char>(size >> 16);
    out[7] = static_cast<unsigned char>(size >> 8);
    out[8] = static_cast<unsigned char>(size);
    return out;
}

} // namespace gmdc_package
