#include "export_steps.h"

namespace gmdc::exporter {

// Each base mesh's element list as its layout gives it.
void WriteElementLists(const Container& container, Output& out) {
    out.U32(static_cast<uint32_t>(container.layouts.size()));
    for (const MeshLayout& layout : container.layouts) {
        const uint32_t length = static_cast<uint32_t>(layout.list.size());
        out.U32(length);
        out.U16Array(layout.list.data(), layout.list.size());
        out.U32(layout.vertexCount);
        out.U32(length);
        for (int k = 0; k < 3; ++k) {
            out.U32(0);
        }
    }
}

} // namespace gmdc::exporter
