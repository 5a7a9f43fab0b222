/*
 * Writes the group count, then one section for each group in container order, with its name, face
 * indices, opacity and bone list.
 */
#include "export_steps.h"

namespace gmdc::exporter {
namespace {

constexpr uint32_t kGroupKindWord = 2;

void WriteGroup(const Container& container, const Group& group, uint32_t ordinal, Output& out) {
    out.U32(kGroupKindWord);
    out.U32(ordinal);
    out.CountedString(group.name.c_str());
    out.U32(static_cast<uint32_t>(group.indices.size()));
    out.U16Array(group.indices.data(), group.indices.size());
    // An opacity of -1, meaning none was given, is written as 0xFFFFFFFF.
    out.U32(static_cast<uint32_t>(group.opacity));
    // Each group repeats the same bone list, which the container holds once.
    out.U32(static_cast<uint32_t>(container.boneMap.size()));
    out.U16Array(container.boneMap.data(), container.boneMap.size());
}

} // namespace

void WriteGroupSections(const Container& container, Output& out) {
    out.U32(static_cast<uint32_t>(container.groups.size()));
    uint32_t ordinal = 0;
    for (const Group& group : container.groups) {
        WriteGroup(container, group, ordinal++, out);
    }
}

} // namespace gmdc::exporter
