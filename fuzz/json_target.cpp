// The model JSON reader of the host stand-in: any text is read; a model that
// reads must write and read back again, in either layout, to the same text.
#include <cstdint>
#include <string>
#include <string_view>

#include "model_json.h"

using gmdc_host::JsonLayout;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const gmdc_host::Result<gmdc_host::OwnedModel> model = gmdc_host::ReadModelJsonText(text);
    if (!model.ok()) {
        if (model.message().empty()) {
            __builtin_trap(); // a refusal always says why
        }
        return 0;
    }
    for (const JsonLayout layout : {JsonLayout::kCompact, JsonLayout::kRecordLines}) {
        const gmdc_host::Result<std::string> written =
            gmdc_host::ModelJsonText(model.value().get(), layout);
        if (!written.ok()) {
            __builtin_trap();
        }
        const gmdc_host::Result<gmdc_host::OwnedModel> again =
            gmdc_host::ReadModelJsonText(written.value());
        if (!again.ok()) {
            __builtin_trap(); // what the library wrote, it must read
        }
        const gmdc_host::Result<std::string> rewritten =
            gmdc_host::ModelJsonText(again.value().get(), layout);
        if (!rewritten.ok() || rewritten.value() != written.value()) {
            __builtin_trap(); // and read back to the same model
        }
    }
    return 0;
}
