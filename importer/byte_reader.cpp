/*
 * Implements the bounds-checked reads over the file's bytes. The field and string readers go
 * through ReadBytes and turn its false into the file read error, while skipping reports nothing
 * itself and leaves a later read to fail.
 */
#include "byte_reader.h"

#include <cstring>

#include "container_format.h"
#include "import_texts.h"

namespace gmdc::importer {

bool ByteReader::ReadBytes(void* destination, uint64_t count) {
    if (count > Remaining()) {
        // Moving to the end makes a short read final: a later read of one byte or more fails too.
        position_ = size_;
        return false;
    }
    if (count != 0) {
        std::memcpy(destination, data_ + position_, static_cast<size_t>(count));
    }
    position_ += static_cast<size_t>(count);
    return true;
}

void ByteReader::Skip(uint64_t count) {
    // Comparing with what is left, before adding, keeps a huge count from wrapping the position
    // round.
    position_ = count > Remaining() ? size_ : position_ + static_cast<size_t>(count);
}

Stop Read16(uint16_t* destination, ByteReader& reader) {
    unsigned char bytes[2];
    if (!reader.ReadBytes(bytes, sizeof bytes)) {
        return ImportError(kErrFileRead);
    }
    *destination = LoadU16(bytes);
    return nullptr;
}

Stop Read32(uint32_t* destination, ByteReader& reader) {
    unsigned char bytes[4];
    if (!reader.ReadBytes(bytes, sizeof bytes)) {
        return ImportError(kErrFileRead);
    }
    *destination = LoadU32(bytes);
    return nullptr;
}

Stop ReadItem(uint32_t* destination, ByteReader& reader, unsigned width) {
    if (width == 2) {
        uint16_t item = 0;
        Stop error = Read16(&item, reader);
        *destination = item;
        return error;
    }
    return Read32(destination, reader);
}

Stop ReadCountedString(char (&destination)[128], ByteReader& reader) {
    destination[0] = '\0';
    unsigned char length = 0;
    if (!reader.ReadBytes(&length, 1)) {
        return ImportError(kErrFileRead);
    }
    // The mask limits the count to 127, so the terminator still fits in 128 bytes; a length byte
    // of 0x85 gives 5 characters.
    const unsigned count = length & kCountedStringMask;
    if (!reader.ReadBytes(destination, count)) {
        destination[0] = '\0';
        return ImportError(kErrFileRead);
    }
    destination[count] = '\0';
    return nullptr;
}

Stop ReadCountedString(std::string& destination, ByteReader& reader) {
    char text[kFileNameSize];
    Stop error = ReadCountedString(text, reader);
    // After a failed read the text is empty, so the destination is cleared rather than left with
    // its old value.
    destination.assign(text);
    return error;
}

void SkipBytes(ByteReader& reader, uint64_t count) {
    reader.Skip(count);
}

} // namespace gmdc::importer
