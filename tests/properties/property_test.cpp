// Properties of the two plug-ins over a few hundred random valid models
// (seeded, from the round-trip generator): export then import gives the model
// back; a second export gives the same bytes; every file the exporter writes is
// one the importer reads; and no run, successful or failed, keeps a heap block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "export_driver.h"
#include "heap_counter.h"
#include "import_driver.h"
#include "model_generator.h"
#include "model_host.h"
#include "property_support.h"

namespace {

using namespace property_support;
using testing_support::GeneratorOptions;

// The option mixes: every combination of bones, standard skeleton, morphs and
// tangents that the generator can make.
std::vector<GeneratorOptions> AllOptionMixes() {
    std::vector<GeneratorOptions> mixes;
    for (int bits = 0; bits < 16; ++bits) {
        GeneratorOptions options;
        options.bones = (bits & 1) != 0;
        options.standardSkeleton = (bits & 2) != 0;
        options.morphs = (bits & 4) != 0;
        options.tangents = (bits & 8) != 0;
        if (options.standardSkeleton && !options.bones) {
            continue; // the same models as without a skeleton
        }
        mixes.push_back(options);
    }
    return mixes;
}

constexpr uint32_t kSeedsPerMix = 25; // 12 mixes: 300 models a run

std::string MixName(const GeneratorOptions& o) {
    return std::string(o.bones ? (o.standardSkeleton ? "65 bones" : "bones") : "no bones") +
           (o.morphs ? ", morphs" : "") + (o.tangents ? ", tangents" : "");
}

class Properties : public testing::Test {
  protected:
    static void SetUpTestSuite() { WarmUp(); }
};

TEST_F(Properties, ExportThenImportGivesTheModelBackAndTheSameBytesAgain) {
    for (const GeneratorOptions& options : AllOptionMixes()) {
        for (uint32_t seed = 1; seed <= kSeedsPerMix; ++seed) {
            SCOPED_TRACE(MixName(options) + ", seed " + std::to_string(seed));
            const heap_counter::Snapshot before = heap_counter::Now();
            {
                ModelPtr model = Generated(seed, options);
                const Written first = Export(model.get());
                ASSERT_EQ(first.text, "") << first.text;

                const Imported back = Import(first.bytes);
                // The file is accepted whole; long group names leave their note.
                EXPECT_TRUE(OnlyTruncationNotes(back.text)) << back.text;
                const std::string expected = ModelJsonText(model.get());
                const std::string actual = ModelJsonText(back.model.get());
                ASSERT_EQ(expected, actual) << FirstDifference(expected, actual);

                const Written second = Export(back.model.get());
                ASSERT_EQ(second.text, "") << second.text;
                EXPECT_EQ(first.bytes, second.bytes);
            }
            ExpectNothingKept(before);
        }
    }
}

// A model the exporter must refuse, made from a valid one, each for one of
// the texts that end an export at a different step.
struct Breakage {
    const char* name;
    const char* text; // what the export returns (its start for formatted texts)
    bool (*apply)(msModel* model);
};

bool DropJointComment(msModel* model) {
    if (msModel_GetBoneCount(model) == 0) {
        return false;
    }
    msBone_SetComment(msModel_GetBoneAt(model, msModel_GetBoneCount(model) - 1), "moved by hand");
    return true;
}

bool AddExtraMorphTriangle(msModel* model) {
    for (int m = 0; m < msModel_GetMeshCount(model); ++m) {
        msMesh* mesh = msModel_GetMeshAt(model, m);
        char name[32];
        msMesh_GetName(mesh, name, sizeof name);
        if (name[0] == '~') {
            msMesh_AddTriangle(mesh);
            return true;
        }
    }
    return false;
}

bool AskForFourWeights(msModel* model) {
    PrependComment(msModel_GetMeshAt(model, 0), "NumSkinWgts: 4\r\n");
    return true;
}

bool LeaveMorphNumberOut(msModel* model) {
    PrependComment(msModel_GetMeshAt(model, 0), "MorphRefNum:\r\n");
    return true;
}

bool AddTooManyMeshes(msModel* model) {
    while (msModel_GetMeshCount(model) <= 200) {
        msMesh* mesh = msModel_GetMeshAt(model, msModel_AddMesh(model));
        msMesh_SetName(mesh, "extra");
    }
    return true;
}

bool NameAMissingVertex(msModel* model) {
    msMesh* mesh = msModel_GetMeshAt(model, 0);
    const unsigned short corners[3] = {0, 0,
                                       static_cast<unsigned short>(msMesh_GetVertexCount(mesh))};
    msTriangle_SetVertexIndices(msMesh_GetTriangleAt(mesh, 0), corners);
    return true;
}

const Breakage kBreakages[] = {
    {"bone without joint comment", "ERR: No quaternion values stored.", DropJointComment},
    {"morph mesh with a triangle more", "MORPHMOD \"", AddExtraMorphTriangle},
    {"four skin weights", "Maximum 3 skin weights allowed.", AskForFourWeights},
    {"morph number left out", "Missing MorphRefNum: value in comments.", LeaveMorphNumberOut},
    {"201 meshes", "Too many models to handle.", AddTooManyMeshes},
    {"triangle naming a vertex past the end", nullptr, NameAMissingVertex},
};

TEST_F(Properties, FailedExportsAndImportsKeepNoHeapBlock) {
    int refused = 0;
    for (const Breakage& breakage : kBreakages) {
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(std::string(breakage.name) + ", seed " + std::to_string(seed));
            GeneratorOptions options;
            options.standardSkeleton = seed % 4 == 0;
            const heap_counter::Snapshot before = heap_counter::Now();
            {
                ModelPtr model = Generated(seed, options);
                const Written valid = Export(model.get());
                ASSERT_EQ(valid.text, "");
                if (!breakage.apply(model.get())) {
                    continue;
                }
                const Written broken = Export(model.get());
                ASSERT_NE(broken.text, "") << "the export should have been refused";
                if (breakage.text != nullptr) {
                    EXPECT_EQ(broken.text.rfind(breakage.text, 0), 0u) << broken.text;
                }
                ++refused;
                // Imports that end early, at cuts spread over the valid file.
                for (int part = 1; part < 8; ++part) {
                    const size_t cut = valid.bytes.size() * static_cast<size_t>(part) / 8 + seed;
                    const std::vector<uint8_t> head(valid.bytes.begin(),
                                                    valid.bytes.begin() + static_cast<long>(cut));
                    EXPECT_NE(Import(head).text, "") << "cut at " << cut;
                }
            }
            ExpectNothingKept(before);
        }
    }
    EXPECT_GT(refused, 40);
}

} // namespace
