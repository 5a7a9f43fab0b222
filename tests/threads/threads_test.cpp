// Imports and exports of different files on several threads at once give what
// they give one after the other: every run keeps its state in its own context,
// so nothing of one run reaches another. Two exports of one chosen file at once
// each write a temporary file of their own and both put a whole file in place.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "dialog_script.h"
#include "export_driver.h"
#include "import_driver.h"
#include "model_generator.h"
#include "model_host.h"
#include "model_ptr.h"
#include "model_text.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::ModelPtr;

std::string Text(const char* text) {
    return text != nullptr ? std::string(text) : std::string("(no text)");
}

// The generated models: with and without bones, the standard skeleton, morphs
// and tangents, so that every derive step runs.
testing_support::GeneratorOptions OptionsFor(uint32_t seed) {
    testing_support::GeneratorOptions options;
    options.bones = seed % 4 != 3;
    options.standardSkeleton = seed % 4 == 1;
    return options;
}

ModelPtr Generated(uint32_t seed) {
    ModelPtr model = testing_support::NewModel();
    testing_support::GenerateModel(model.get(), seed, OptionsFor(seed));
    return model;
}

struct Exported {
    std::string text;
    Bytes bytes;
};

Exported ExportSeed(uint32_t seed) {
    ModelPtr model = Generated(seed);
    const gmdc::exporter::ExportContextPtr context = gmdc::exporter::NewExportContext();
    gmdc::exporter::BufferSink sink;
    Exported result;
    result.text =
        Text(context ? gmdc::exporter::ExportModel(*context, model.get(), "thread.simpe", sink)
                     : "no export context");
    result.bytes.assign(sink.data(), sink.data() + sink.size());
    return result;
}

struct Imported {
    std::string text;
    std::string json;
};

Imported ImportFileBytes(const Bytes& bytes) {
    ModelPtr model = testing_support::NewModel();
    const gmdc::importer::ImportContextPtr context = gmdc::importer::NewImportContext();
    Imported result;
    result.text = Text(context ? gmdc::importer::ImportBytes(*context, bytes.data(), bytes.size(),
                                                             model.get(),
                                                             gmdc::importer::BlendGroups::kCreate)
                                     .text
                               : "no import context");
    result.json = testing_support::ModelJsonText(model.get());
    return result;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr uint32_t kSeeds = 12;
constexpr int kThreads = 8;
constexpr int kRounds = 3;

TEST(Threads, ImportsAndExportsAtOnceGiveWhatTheyGiveOneAtATime) {
    // "Create blend groups?" takes the stand-in's default answer, yes.
    hostui::Reset();
    // One at a time: each seed's export, and the import of every file (the
    // exports and the shipped example, so files with and without morphs,
    // skeletons and tangents).
    std::vector<Exported> exports;
    std::vector<Bytes> files;
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        exports.push_back(ExportSeed(seed));
        ASSERT_EQ(exports.back().text, "(no text)") << "seed " << seed;
        files.push_back(exports.back().bytes);
    }
    files.push_back(ReadFile(std::string(GMDC_SOURCE_DIR) + "/examples/sample.5gd"));
    ASSERT_FALSE(files.back().empty());
    std::vector<Imported> imports;
    for (const Bytes& file : files) {
        imports.push_back(ImportFileBytes(file));
        ASSERT_NE(imports.back().json.find("\"meshes\""), std::string::npos);
    }

    // All at once: every thread runs every export and import, each starting at
    // a different one, so different files are in flight together.
    const size_t tasks = exports.size() + files.size();
    std::atomic<int> mismatches{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int round = 0; round < kRounds; ++round) {
                for (size_t n = 0; n < tasks; ++n) {
                    const size_t task = (n + static_cast<size_t>(t) * 3) % tasks;
                    if (task < exports.size()) {
                        const Exported got = ExportSeed(static_cast<uint32_t>(task + 1));
                        if (got.text != exports[task].text || got.bytes != exports[task].bytes) {
                            ++mismatches;
                        }
                    } else {
                        const size_t f = task - exports.size();
                        const Imported got = ImportFileBytes(files[f]);
                        if (got.text != imports[f].text || got.json != imports[f].json) {
                            ++mismatches;
                        }
                    }
                }
            }
        });
    }
    go.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(msHost_LiveModelCount(), 0);
    hostui::Reset();
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// The export command as a host runs it, twice at once on the same chosen file:
// the save dialog answers both with it. Both succeed, the file is one whole
// export, and no temporary file is left.
TEST(Threads, TwoExportsOfOneChosenFileAtOnceBothPutAWholeFileInPlace) {
    char pattern[] = "/tmp/gmdc-threads-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string chosen = folder + "/thread.simpe";
    const Exported expected = ExportSeed(2);
    ASSERT_EQ(expected.text, "(no text)");

    constexpr int kTries = 20;
    int failures = 0;
    for (int round = 0; round < kTries; ++round) {
        hostui::Reset();
        hostui::QueueDialogAnswer(chosen);
        hostui::QueueDialogAnswer(chosen);
        ModelPtr models[2] = {Generated(2), Generated(2)};
        std::atomic<bool> go{false};
        int results[2] = {1, 1};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                results[t] = RunExportCommand(models[t].get());
            });
        }
        go.store(true);
        for (std::thread& thread : threads) {
            thread.join();
        }
        failures += (results[0] != 0) + (results[1] != 0);
        EXPECT_TRUE(hostui::MessageCalls().empty()) << hostui::MessageCalls()[0].text;
        EXPECT_EQ(ReadFile(chosen), expected.bytes);
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"thread.simpe"});
    }
    EXPECT_EQ(failures, 0);
    hostui::Reset();
    std::system(("rm -rf '" + folder + "'").c_str());
}

// The model library's failure switches counted from eight threads at once:
// exactly the asked add fails and exactly one lookup throws, however the
// threads interleave, and every destroy is counted.
TEST(Threads, TheModelLibrarysSwitchesAndCountersHoldUnderThreads) {
    constexpr int kAddsEach = 2000;
    ModelPtr models[kThreads];
    for (ModelPtr& model : models) {
        model = testing_support::NewModel();
        ASSERT_NE(model, nullptr);
    }
    std::atomic<int> failedAdds{0};
    std::atomic<int> throws{0};
    std::atomic<bool> go{false};
    msHost_FailNthAdd(kThreads * kAddsEach / 2);
    msHost_ThrowFromNthLookup(kThreads * kAddsEach / 3);
    const int destroyedBefore = msHost_DestroyCallCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            msModel* model = models[t].get();
            for (int i = 0; i < kAddsEach; ++i) {
                if (msModel_AddBone(model) < 0) {
                    ++failedAdds;
                }
                try {
                    msModel_GetBoneAt(model, 0);
                } catch (...) {
                    ++throws;
                }
            }
            msModel_Destroy(nullptr);
        });
    }
    go.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    msHost_FailNthAdd(0);
    msHost_ThrowFromNthLookup(0);
    EXPECT_EQ(failedAdds.load(), 1);
    EXPECT_EQ(throws.load(), 1);
    int bones = 0;
    for (const ModelPtr& model : models) {
        bones += msModel_GetBoneCount(model.get());
    }
    EXPECT_EQ(bones, kThreads * kAddsEach - 1);
    EXPECT_EQ(msHost_DestroyCallCount() - destroyedBefore, kThreads);
}

} // namespace
