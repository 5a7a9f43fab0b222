/*
 * Writes the container's head and resource name, then the section count and each section's six
 * head fields, data and extension count, leaving write failures to Output.
 */
#include "export_steps.h"

namespace gmdc::exporter {

void WriteHead(const Container& container, Output& out) {
    out.Bytes(kHeadImage, kLongHeadSize);
    out.CountedString(container.resourceName.c_str());
}

void WriteElementBlocks(const Container& container, Output& out) {
    out.U32(static_cast<uint32_t>(container.sections.size()));
    for (const Section& section : container.sections) {
        unsigned char head[kSectionHeadSize];
        StoreU32(head, section.itemCount);
        StoreU32(head + 4, section.chunkId);
        StoreU32(head + 8, section.setIndex);
        StoreU32(head + 12, section.elementFormat);
        StoreU32(head + 16, section.usageCode);
        // The byte size comes from the data held, not from itemCount, so a section with items but
        // no data writes 0.
        StoreU32(head + 20, static_cast<uint32_t>(section.data.size()));
        out.Bytes(head, sizeof head);
        out.Bytes(section.data.data(), section.data.size());
        out.U32(section.extensionCount);
    }
}

} // namespace gmdc::exporter
