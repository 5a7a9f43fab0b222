// The morph mesh names and "MorphNames:" lines the glTF side reads and
// writes, as the importer forms them.
#include "mesh_names.h"

#include <gtest/gtest.h>

namespace {

TEST(MeshNames, MorphMeshNamesAreReadOnlyAsTheImporterFormatsThem) {
    EXPECT_EQ(gmdc::MorphMeshName(3, 0), "~03MORPHMOD.0");
    EXPECT_EQ(gmdc::MorphMeshName(123, 10), "~123MORPHMOD.10");
    const struct {
        const char* name;
        bool read;
        long reference, k;
    } cases[] = {
        {"~03MORPHMOD.0", true, 3, 0},          {"~123MORPHMOD.10", true, 123, 10},
        {"~3MORPHMOD.0", false, 0, 0},          {"~003MORPHMOD.0", false, 0, 0},
        {"~03MORPHMOD.01", false, 0, 0},        {"~03MORPHMOD.", false, 0, 0},
        {"~03MORPHMOD.0x", false, 0, 0},        {"03MORPHMOD.0", false, 0, 0},
        {"~03morphmod.0", false, 0, 0},         {"~", false, 0, 0},
        {"~1234567890MORPHMOD.0", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        long reference = -1, k = -1;
        EXPECT_EQ(gmdc::ParseMorphMeshName(c.name, &reference, &k), c.read);
        if (c.read) {
            EXPECT_EQ(reference, c.reference);
            EXPECT_EQ(k, c.k);
        }
    }
}

TEST(MeshNames, MorphNamesLinesRoundTrip) {
    const std::string line = gmdc::MorphNamesLine("fat", "fatmorph");
    EXPECT_EQ(line, "MorphNames: fat fatmorph\r\n");
    std::string names;
    ASSERT_TRUE(gmdc::MorphNamesOf(line + "Other: 1\r\n", &names));
    EXPECT_EQ(names, "fat fatmorph");
    ASSERT_TRUE(gmdc::MorphNamesOf("MorphNames:  preg", &names));
    EXPECT_EQ(names, " preg");
    EXPECT_FALSE(gmdc::MorphNamesOf("ModelName: x\r\nMorphNames: a b\r\n", &names));
}

} // namespace
