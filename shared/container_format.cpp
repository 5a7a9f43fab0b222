#include "container_format.h"

#include <cstring>

namespace gmdc {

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

const uint32_t kKnownChunkIds[kKnownChunkCount] = {
    kChunk1C4AFC56,   kChunk5C4AFC5C,  MorphSlotBlock, MorphNormalBlock, kChunkCB7206A1,
    kChunkEB720693,   NormalBlock,     VertexBlock,    UvBlock,          kChunkDB830795,
    kChunk9BB38AFB,   SkinWeightBlock, BoneIndexBlock, TangentBlock,     kChunk69D92B93,
    MorphVertexBlock, MorphMapBlock,
};


} // namespace gmdc
