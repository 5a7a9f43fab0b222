/*
 * Defines the constant bytes of the container head and the table of known chunk IDs, whose header
 * declarations, included first, give these const arrays the external linkage other sources need.
 */
#include "container_format.h"

namespace gmdc {

// The fields add up to 67 bytes: the type follows three 4-byte fields at offset 12, and the
// version lands at 43 (16 + 1 + 22 + 4). Each name's length byte must match its characters, and a
// dropped byte would compile, leaving a zero at the end.
const unsigned char kHeadImage[kLongHeadSize] = {
    0x01, 0x00, 0xFF, 0xFF,                                    // head form word, form marker
    0x00, 0x00, 0x00, 0x00,                                    //
    0x01, 0x00, 0x00, 0x00,                                    //
    0x87, 0x86, 0x4F, 0xAC,                                    // file type
    22,                                                        // block class name
    'c',  'G',  'e',  'o',  'm', 'e', 't', 'r', 'y', 'D', 'a', //
    't',  'a',  'C',  'o',  'n', 't', 'a', 'i', 'n', 'e', 'r', //
    0x87, 0x86, 0x4F, 0xAC,                                    // block type
    0x04, 0x00, 0x00, 0x00,                                    // version
    11,                                                        // resource class name
    'c',  'S',  'G',  'R',  'e', 's', 'o', 'u', 'r', 'c', 'e', //
    0x00, 0x00, 0x00, 0x00,                                    //
    0x02, 0x00, 0x00, 0x00,                                    //
};

// The trailing numbers count from 1, so VertexBlock, numbered 8, is at index 7.
const uint32_t kKnownChunkIds[kKnownChunkCount] = {
    Block1C4AFC56,    // 1
    Block5C4AFC5C,    // 2
    MorphSlotBlock,   // 3
    MorphNormalBlock, // 4
    BlockCB7206A1,    // 5
    BlockEB720693,    // 6
    NormalBlock,      // 7
    VertexBlock,      // 8
    UvBlock,          // 9
    BlockDB830795,    // 10
    Block9BB38AFB,    // 11
    SkinWeightBlock,  // 12
    BoneIndexBlock,   // 13
    TangentBlock,     // 14
    Block69D92B93,    // 15
    MorphVertexBlock, // 16
    MorphMapBlock,    // 17
};

} // namespace gmdc
