// The morph mesh names and "MorphNames:" lines the glTF side reads and
// writes, as the importer forms them.
#include "mesh_names.h"

#include "comment_keys.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// A name is read only if formatting its two numbers again would give the same text. The reference
// is padded with zeros to at least two digits and k is not padded, so 3 and 0 give
// "~03MORPHMOD.0", while "~3", "~003" and a k of "01" are refused.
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
        // No accepted row expects -1, so a parser that returned true without setting both outputs
        // would fail below. For refused names only the return value is checked.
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
    // Just one space after the colon separates key and value, so the second belongs to the names.
    // The line also needs no line end.
    ASSERT_TRUE(gmdc::MorphNamesOf("MorphNames:  preg", &names));
    EXPECT_EQ(names, " preg");
    // The line counts only at the start of the text: here another line comes before it, and it is
    // not found.
    EXPECT_FALSE(gmdc::MorphNamesOf("ModelName: x\r\nMorphNames: a b\r\n", &names));
}

// The glTF side's base comment lines are the importer's formats, filled in.
TEST(MeshNames, BaseCommentLinesAreTheImportersFormats) {
    char text[128];
    // The expected text comes from the format constant itself, so a change to the format or to the
    // line function alone fails here.
    std::snprintf(text, sizeof text, gmdc::kModelNameOpacityFormat, "body_a", -1L);
    EXPECT_EQ(gmdc::ModelNameOpacityLines("body_a", -1), text);
    std::snprintf(text, sizeof text, gmdc::kNumSkinWgtsFormat, 3);
    EXPECT_EQ(gmdc::NumSkinWgtsLine(3), text);
    std::snprintf(text, sizeof text, gmdc::kMorphRefNumFormat, 12);
    EXPECT_EQ(gmdc::MorphRefNumLine(12), text);
}

TEST(MeshNames, MorphReferencesAreScannedAsTheExporterScansThem) {
    const struct {
        const char* comment;
        bool found;
        int32_t reference;
    } cases[] = {
        {"ModelName: a\r\nMorphRefNum: 7\r\n", true, 7},
        {"MorphRefNum: 3\r\nMorphRefNum: 9\r\n", true, 3}, // the first line counts
        {"MorphRefNum: -2\r\n", true, -2},
        {"MorphRefNum:\r\n", false, 0},
        {"MorphRefNum: x\r\n", false, 0},
        {"MorphRefNum: 99999999999\r\n", false, 0}, // wider than 32 bits
        {"ModelName: a\r\n", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment);
        // A value no row expects: where no reference is read, the caller's variable must stay
        // untouched, also when the number is too wide.
        int32_t reference = 1234;
        EXPECT_EQ(gmdc::MorphReferenceOf(c.comment, &reference), c.found);
        EXPECT_EQ(reference, c.found ? c.reference : 1234);
    }
}

} // namespace
