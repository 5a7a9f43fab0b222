#include "export_steps.h"

namespace gmdc::exporter {

void WriteHead(const ExportContext& context, Output& out) {
    out.Bytes(kHeadImage, kLongHeadSize);
    out.CountedString(context.state.resourceName);
}

void WriteElementBlocks(const ExportContext& context, Output& out) {
    out.U32(static_cast<uint32_t>(context.state.p1Count));
    for (int slot = 0; slot < context.state.p1Count; ++slot) {
        const P1Record& record = context.p1[slot];
        unsigned char head[kSectionHeadSize];
        StoreU32(head, record.itemCount);
        StoreU32(head + 4, record.chunkId);
        StoreU32(head + 8, record.setIndex);
        StoreU32(head + 12, record.elementFormat);
        StoreU32(head + 16, record.usageCode);
        StoreU32(head + 20, record.dataLength);
        out.Bytes(head, sizeof head);
        if (record.dataLength != 0 && record.data != nullptr) {
            out.Bytes(record.data, record.dataLength);
        }
        out.U32(record.extensionCount);
    }
}

} // namespace gmdc::exporter
