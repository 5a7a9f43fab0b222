// The model JSON reader of the host stand-in: any text is read; a model that
// reads must write and read back again.
#include <cstdint>
#include <string>

#include "model_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    char error[256];
    msModel* model = msHost_ReadModelJsonText(text.c_str(), error, sizeof error);
    if (model == nullptr) {
        return 0;
    }
    const int length = msHost_ModelJsonText(model, nullptr, 0);
    std::string written(static_cast<size_t>(length) + 1, '\0');
    msHost_ModelJsonText(model, &written[0], length + 1);
    msModel* again = msHost_ReadModelJsonText(written.c_str(), error, sizeof error);
    if (again == nullptr) {
        __builtin_trap(); // what the library wrote, it must read
    }
    msHost_FreeModel(again);
    msHost_FreeModel(model);
    return 0;
}
