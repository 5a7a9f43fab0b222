// The model JSON reader of the host stand-in: any text is read; a model that
// reads must write and read back again, in either layout, to the same text.
// The text is read a second time with the quick reader's read-ahead cut into
// small ranges (of a length set by the text's size), which must give the same
// model or the same message.
#include <cstdint>
#include <string>
#include <string_view>

#include "model_json.h"

using gmdc_host::JsonLayout;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const gmdc_host::Result<gmdc_host::OwnedModel> model = gmdc_host::ReadModelJsonText(text);
    const gmdc_host::Result<gmdc_host::OwnedModel> inRanges =
        gmdc_host::ReadModelJsonTextInRanges(text, 1 + size % 97, 1);
    if (!model.ok()) {
        if (model.message().empty()) {
            __builtin_trap(); // a refusal always says why
        }
        if (inRanges.ok() || inRanges.message() != model.message()) {
            __builtin_trap(); // the read-ahead changes no message
        }
        return 0;
    }
    if (!inRanges.ok()) {
        __builtin_trap();
    }
    const gmdc_host::Result<std::string> ranged = gmdc_host::ModelJsonText(inRanges.value().get());
    const gmdc_host::Result<std::string> plain = gmdc_host::ModelJsonText(model.value().get());
    if (!ranged.ok() || !plain.ok() || ranged.value() != plain.value()) {
        __builtin_trap(); // nor the model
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
