// The plug-in libraries as a host meets them: one exported symbol, and objects
// that report their kind and title.
#include "plugin_loader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using testing_support::ExecutableDir;
using testing_support::LoadedPlugIn;

namespace {

struct PlugInCase {
    const char* file;
    int kind;
    const char* title;
};

const PlugInCase kPlugIns[] = {
    {"vorload.so", 129, "Sims2 Vorlane Importer V4.00"},
    {"vorsave.so", 130, "Sims2 Vorlane Exporter V4.00"},
};

class PlugInFrame : public testing::TestWithParam<PlugInCase> {};

// The dynamic symbols a library defines, read from its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        // "<address> <type> <name>"
        char type = 0;
        char name[900] = "";
        if (std::sscanf(line, "%*s %c %899s", &type, name) == 2)
            names.insert(name);
    }
    pclose(pipe);
    return names;
}

TEST_P(PlugInFrame, ExportsCreatePlugInAlone) {
    const auto names = DefinedDynamicSymbols(ExecutableDir() + "/" + GetParam().file);
    EXPECT_EQ(names, std::set<std::string>{"CreatePlugIn"});
}

// The bytes of a library's writable sections (.data, .bss and their thread
// local forms) as "size -A" lists them; -1 when it cannot be read.
long long WritableDataBytes(const std::string& path) {
    const std::string command = "size -A '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    long long total = 0;
    bool listed = false;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        char section[256] = "";
        long long bytes = 0;
        if (std::sscanf(line, "%255s %lld", section, &bytes) != 2)
            continue;
        const std::string name = section;
        if (name == ".data" || name == ".bss" || name == ".tdata" || name == ".tbss") {
            total += bytes;
            listed = true;
        }
    }
    return pclose(pipe) == 0 && listed ? total : -1;
}

// A run keeps everything it works on in its own context: the libraries hold
// no tables, buffers or counters of their own.
TEST_P(PlugInFrame, KeepsNoWritableStateOfItsOwn) {
#if defined(GMDC_SANITIZED_BUILD)
    GTEST_SKIP() << "sanitizers add writable data of their own";
#endif
    const long long bytes = WritableDataBytes(ExecutableDir() + "/" + GetParam().file);
    ASSERT_GE(bytes, 0) << "size -A failed";
    EXPECT_LT(bytes, 4096);
    RecordProperty("writable_bytes", std::to_string(bytes));
}

// The objects a library holds in its writable sections (.data, .bss and their
// thread-local forms; not .data.rel.ro, which is read-only once loaded), as
// "objdump -t" lists them, without the few the toolchain's start files bring
// into every library. Each is "SECTION NAME".
std::vector<std::string> WritableObjects(const std::string& path, bool* read) {
    std::vector<std::string> objects;
    const std::string command = "objdump -t -C -w '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    *read = pipe != nullptr;
    if (!pipe)
        return objects;
    auto startFiles = [](const std::string& name) {
        return name == "completed.0" || name == "__dso_handle" || name == "__TMC_END__" ||
               name.rfind("DW.ref.", 0) == 0;
    };
    char line[4096];
    bool symbols = false;
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text = line;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        symbols = symbols || text == "SYMBOL TABLE:";
        // "<address> <7 flag characters> <section>\t<size> <name>"
        const size_t address = text.find(' ');
        const size_t tab = text.find('\t');
        if (!symbols || address == std::string::npos || tab == std::string::npos ||
            tab < address + 9 || text.compare(address + 7, 1, "O") != 0)
            continue;
        const std::string section = text.substr(address + 9, tab - address - 9);
        const bool writable = section == ".data" || section == ".bss" || section == ".tdata" ||
                              section == ".tbss" || section.rfind(".data.", 0) == 0 ||
                              section.rfind(".bss.", 0) == 0;
        if (!writable || section.rfind(".data.rel.ro", 0) == 0)
            continue;
        const size_t size = text.find(' ', tab + 1);
        const size_t name = size == std::string::npos ? size : text.find_first_not_of(' ', size);
        const std::string symbol = name == std::string::npos ? "" : text.substr(name);
        if (!startFiles(symbol))
            objects.push_back(section + " " + symbol);
    }
    *read = pclose(pipe) == 0 && symbols;
    return objects;
}

// Not one object of ours is writable: no counter, table or buffer outlives a
// run or is shared by two runs at once.
TEST_P(PlugInFrame, HoldsNoWritableObjectOfOurs) {
#if defined(GMDC_SANITIZED_BUILD)
    GTEST_SKIP() << "sanitizers add writable data of their own";
#endif
    bool read = false;
    const std::vector<std::string> objects =
        WritableObjects(ExecutableDir() + "/" + GetParam().file, &read);
    ASSERT_TRUE(read) << "objdump -t failed or listed no symbols";
    EXPECT_EQ(objects, std::vector<std::string>{});
}

TEST_P(PlugInFrame, ObjectsReportKindAndTitleAndLiveApart) {
    LoadedPlugIn library(GetParam().file);
    ASSERT_TRUE(library.ok()) << library.error();

    std::unique_ptr<HostPlugIn> first(library.Create());
    std::unique_ptr<HostPlugIn> second(library.Create());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());

    for (HostPlugIn* object : {first.get(), second.get()}) {
        EXPECT_EQ(object->QueryType(), GetParam().kind);
        const char* title = object->QueryTitle();
        EXPECT_STREQ(title, GetParam().title);
        EXPECT_EQ(std::strlen(title), 28u);
        // The title is the object's own buffer: the same address every time.
        EXPECT_EQ(object->QueryTitle(), title);
    }
    EXPECT_NE(first->QueryTitle(), second->QueryTitle());

    // Destroying one object leaves the other usable.
    first.reset();
    EXPECT_EQ(second->QueryType(), GetParam().kind);
    EXPECT_STREQ(second->QueryTitle(), GetParam().title);
    // A null model is refused at once.
    EXPECT_EQ(second->Run(nullptr), -1);
}

// A case prints as its file name, not as its bytes.
void PrintTo(const PlugInCase& c, std::ostream* os) {
    *os << c.file;
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, PlugInFrame, testing::ValuesIn(kPlugIns),
                         [](const testing::TestParamInfo<PlugInCase>& param) {
                             return std::string(param.param.kind == 129 ? "Importer" : "Exporter");
                         });

} // namespace
