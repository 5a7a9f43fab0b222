// The scenegraph readers on resources built field by field: each kind read
// back, the wrapper's forms and checks, names hashed to keys, and every
// truncation and byte change of each resource read without a crash.
#include "container_builder.h"
#include "container_summary.h"
#include "geometry_node.h"
#include "image_data.h"
#include "material_definition.h"
#include "material_override.h"
#include "name_hash.h"
#include "rcol.h"
#include "resource_node.h"
#include "scenegraph_builder.h"
#include "shape.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace gmdc_package;
using namespace gmdc_fixtures;
using gmdc_host::Result;

// ---- names and keys ----

TEST(NameHash, CheckValuesAndTheDocumentedExample) {
    // "123456789" is the customary check input for CRCs, so these two values pin polynomial, start
    // value and bit order apart from any name handling.
    EXPECT_EQ(Crc24("123456789"), 0x21CF02u);
    EXPECT_EQ(Crc32Mpeg2("123456789"), 0x0376E6E7u);
    const NameHash h = HashName("example_txmt");
    // A 24-bit CRC leaves the top byte of a 32-bit instance free, and the expected key has 0xFF
    // there; the resource half uses all 32 bits.
    EXPECT_EQ(h.instance, 0xFF7537B4u);
    EXPECT_EQ(h.resource, 0xE4B60728u);
}

TEST(NameHash, PrefixBlanksAndCaseNeverEnterTheHash) {
    const NameHash plain = HashName("example_txmt");
    // The last name shows where a prefix ends: at the last '!'. Cutting "a!b!example_txmt" at the
    // first one would hash "b!example_txmt" and give another key. The fourth mixes leading blanks,
    // a trailing tab and capitals.
    for (const char* name : {"##0x1c050000!example_txmt", "#0x7f373a1c!example_txmt",
                             "N002_Lot37!example_txmt", "  Example_TXMT \t", "a!b!example_txmt"}) {
        const NameHash h = HashName(name);
        EXPECT_EQ(h.instance, plain.instance) << name;
        EXPECT_EQ(h.resource, plain.resource) << name;
    }
}

// One or two '#' are accepted, but the "0x" is required and what follows must be hex digits that
// fit 32 bits. So "##0x!" (no digits), "zz" inside the number, nine digits and a missing "0x" all
// give no group rather than a partial one.
TEST(NameHash, PrefixGroups) {
    struct Case {
        const char* name;
        std::optional<uint32_t> group;
    } cases[] = {
        {"##0x1c050000!wood_txmt", 0x1C050000u},
        {"#0x7F373A1C!wood", 0x7F373A1Cu},
        {"N002_Lot37!imposter", std::nullopt},
        {"wood_txmt", std::nullopt},
        {"##0x!wood", std::nullopt},
        {"##0x1c05zz00!wood", std::nullopt},
        {"##0x123456789!wood", std::nullopt},
        {"##1c050000!wood", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrefixGroup(c.name), c.group) << c.name;
    }
}

TEST(NameHash, SuffixAddedOnlyWhenMissing) {
    EXPECT_EQ(WithSuffix("wood", "_txmt"), "wood_txmt");
    EXPECT_EQ(WithSuffix("wood_txmt", "_txmt"), "wood_txmt");
    // The suffix is compared without regard to case, and a name that already has it keeps its own
    // spelling.
    EXPECT_EQ(WithSuffix("wood_TXMT", "_txmt"), "wood_TXMT");
    EXPECT_EQ(WithSuffix("##0x1c050000!wood", "_txmt"), "##0x1c050000!wood_txmt");
    // An empty name is not refused: it becomes the bare suffix, so callers that treat empty as "no
    // name" must test before calling.
    EXPECT_EQ(WithSuffix("", "_txtr"), "_txtr");
}

// ---- the cursor and the wrapper ----

TEST(ByteCursor, VarintStringsOfTwoLengthBytes) {
    // 163 is above 127, the most one length byte can hold with seven bits of value.
    const std::string long163(163, 'x');
    SgWriter w;
    w.String(long163).String("ab");
    // Low seven bits come first, with the top bit set while more follow: 163 = 1 * 128 + 35, so
    // the bytes are 35 | 0x80 = 0xA3 and then 1.
    ASSERT_EQ(w.bytes()[0], 0xA3);
    ASSERT_EQ(w.bytes()[1], 0x01);
    ByteCursor in(w.bytes().data(), w.bytes().size());
    EXPECT_EQ(in.String("s"), long163);
    // The short second string comes back only if the first consumed exactly its two length bytes
    // and 163 characters.
    EXPECT_EQ(in.String("s"), "ab");
    EXPECT_TRUE(in.ok());
    EXPECT_TRUE(in.atEnd());
}

TEST(ByteCursor, FailuresStickAndNameWhatWasRead) {
    // Five bytes with the top bit set already carry 35 bits, more than a 32-bit length can hold.
    // The last two bytes are used on their own by the second case.
    const unsigned char bytes[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 2, 0};
    {
        ByteCursor in(bytes, sizeof bytes);
        in.String("the name");
        EXPECT_FALSE(in.ok());
        EXPECT_NE(in.failure().find("the name"), std::string::npos) << in.failure();
        EXPECT_EQ(in.U32("more"), 0u); // stays failed
    }
    {
        ByteCursor in(bytes + 6, 2); // length 2, nothing after
        EXPECT_EQ(in.String("the tag"), "");
        EXPECT_NE(in.failure().find("the tag"), std::string::npos);
    }
    {
        const unsigned char count[] = {0xFF, 0xFF, 0xFF, 0x0F, 1, 2, 3};
        ByteCursor in(count, sizeof count);
        // The count is far larger than the three bytes left could supply. Returning 0 matters as
        // much as failing, since a caller may size a vector or run a loop by the result before it
        // looks at ok().
        EXPECT_EQ(in.Count(1, "items"), 0u);
        EXPECT_FALSE(in.ok());
    }
}

TEST(Rcol, BothFormsOfLinks) {
    const ResourceKey key{0xAC4F8687u, 0x1C0532FAu, 0xFF123456u, 0x89ABCDEFu};
    for (bool oldForm : {false, true}) {
        const Bytes bytes = BuildRcol({key, key}, {{7u, {}}}, oldForm);
        Result<Rcol> r = Rcol::Read(bytes.data(), bytes.size(), "res");
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(r.value().oldForm(), oldForm);
        ASSERT_EQ(r.value().links().size(), 2u);
        ResourceKey expect = key;
        // Links of the old form carry no resource half, so the reader fills in 0 and a whole-key
        // comparison must expect that.
        if (oldForm) {
            expect.resource = 0;
        }
        // The second link is the telling one: reading the first with the wrong size for the form
        // would shift this one.
        EXPECT_EQ(r.value().links()[1], expect);
        EXPECT_EQ(r.value().blockIds(), std::vector<uint32_t>{7u});
    }
}

TEST(Rcol, BlockIdsAreCheckedAgainstEachBlock) {
    Bytes bytes = MaterialResource("a_txmt", "StandardMaterial", {});
    // the block list's id is at bytes 12..15 (marker, no links, count 1)
    bytes[12] ^= 0x01;
    // Only the id in the block list was altered, so the id stored with the block itself no longer
    // agrees with it.
    Result<Material> r = ReadMaterialDefinition(bytes, "TXMT a_txmt");
    ASSERT_FALSE(r.ok());
    // The message has to carry both the caller's label and the block's index, so that a failure
    // can be traced to one place in one resource.
    EXPECT_NE(r.message().find("TXMT a_txmt"), std::string::npos) << r.message();
    EXPECT_NE(r.message().find("block 0"), std::string::npos) << r.message();
}

TEST(Rcol, CountsBeyondTheResourceAreRefused) {
    SgWriter w;
    // A valid marker followed by a link count of 0x10000000 and no links: the count has to be
    // refused by the bytes left, not by trying to allocate for it.
    w.U32(0xFFFF0001u).U32(0x10000000u);
    Result<Rcol> links = Rcol::Read(w.bytes().data(), w.bytes().size(), "r");
    EXPECT_FALSE(links.ok());
    SgWriter none;
    // Both counts are zero here and nothing is cut off; a resource without a single block is
    // refused all the same.
    none.U32(0xFFFF0001u).U32(0).U32(0);
    Result<Rcol> empty = Rcol::Read(none.bytes().data(), none.bytes().size(), "r");
    EXPECT_FALSE(empty.ok());
}

// ---- one kind after the other ----

const ResourceKey kGmdcKey{kTypeGmdc, kGroupLocal, 0xFF000001u, 0x12345678u};

TEST(GeometryNode, LinkAndPerSubsetLists) {
    const std::vector<ListItem> lists = {
        ListOf("tsDesignModeEnabled", {StringItem("seat", "1"), StringItem("legs", "1")}),
        ListOf("tsMaterialsMeshName", {StringItem("chair", "x")}),
    };
    for (uint32_t version : {11u, 12u, 9u}) {
        const Bytes bytes = GeometryNodeResource("chair_gmnd", kGmdcKey, lists, version);
        Result<GeometryNode> r = ReadGeometryNode(bytes, "GMND");
        ASSERT_TRUE(r.ok()) << version << ": " << r.message();
        EXPECT_EQ(r.value().name, "chair_gmnd");
        // This must be an ASSERT: dereferencing an empty optional on the next line would be
        // undefined behaviour.
        ASSERT_TRUE(r.value().geometry.has_value());
        EXPECT_EQ(*r.value().geometry, kGmdcKey);
        ASSERT_EQ(r.value().lists.size(), 2u);
        const std::vector<SubsetMention> mentions = SubsetMentions(r.value());
        // Three items were written but two mentions are expected, with "legs" second: the entries
        // of tsDesignModeEnabled count as subsets, the one of tsMaterialsMeshName does not.
        ASSERT_EQ(mentions.size(), 2u);
        EXPECT_EQ(mentions[1].subset, "legs");
        EXPECT_EQ(mentions[1].list, "tsDesignModeEnabled");
    }
}

TEST(Shape, ItemsByNameAndByLinkAndParts) {
    ShapeSpec recipe;
    recipe.name = "chair_shpe";
    recipe.gmndNames = {"##0x1c050000!chair_gmnd"};
    recipe.parts = {{"seat", "chair_seat"}, {"legs", "chair_wood"}};
    Result<Shape> r = ReadShape(ShapeResource(recipe), "SHPE");
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(r.value().items.size(), 1u);
    // The name is returned as stored, prefix included; hashing it or taking its group is left to
    // the caller.
    EXPECT_EQ(r.value().items[0].gmndName, "##0x1c050000!chair_gmnd");
    ASSERT_EQ(r.value().parts.size(), 2u);
    EXPECT_EQ(r.value().parts[1].group, "legs");
    EXPECT_EQ(r.value().parts[1].material, "chair_wood");

    ShapeSpec old = recipe;
    // Version 7 refers to its geometry node by link instead of by name, so the names are cleared
    // and the result is looked for in link, not gmndName.
    old.version = 7;
    old.gmndNames.clear();
    old.gmndLinks = {kGmdcKey};
    Result<Shape> v7 = ReadShape(ShapeResource(old), "SHPE");
    ASSERT_TRUE(v7.ok()) << v7.message();
    ASSERT_EQ(v7.value().items.size(), 1u);
    ASSERT_TRUE(v7.value().items[0].link.has_value());
    EXPECT_EQ(*v7.value().items[0].link, kGmdcKey);
}

// The number after each name is the parent's index in recipe.nodes, -1 for the root, so the order
// of that list matters: slot_0 names 2 and hangs under drawer_trans. Rotations are quaternions
// with w last; the drawer's is a quarter turn about y. Moving a node breaks the parent numbers
// here and the indices the tests below expect.
SceneSpec DrawerScene() {
    SceneSpec recipe;
    recipe.name = "dresser_cres";
    SceneNodeSpec root{"root_trans", -1, {0, 0, 0}, {0, 0, 0, 1}, 0, {}};
    SceneNodeSpec shape{"dresser_shape", 0,
                        {0, 0, 0},       {0, 0, 0, 1},
                        0x7FFFFFFFu,     {ResourceKey{kTypeShpe, kGroupLocal, 0xFF000002u, 0}}};
    SceneNodeSpec drawer{"drawer_trans", 0, {0.5f, 1, 0}, {0, 0.7071f, 0, 0.7071f}, 1, {}};
    SceneNodeSpec slot{"slot_0", 2, {0, 0.25f, 0}, {0, 0, 0, 1}, 0x7FFFFFFFu, {}};
    recipe.nodes = {root, shape, drawer, slot};
    return recipe;
}

TEST(ResourceNode, TreeTransformsJointsAndShapeLinks) {
    SceneSpec recipe = DrawerScene();
    recipe.lightNode = true;
    recipe.dataList = true;
    for (uint32_t version : {21u, 20u}) {
        recipe.shapeRefVersion = version;
        Result<ResourceNode> r = ReadResourceNode(SceneResource(recipe), "CRES");
        ASSERT_TRUE(r.ok()) << r.message();
        const ResourceNode& cres = r.value();
        EXPECT_EQ(cres.name, "dresser_cres");
        EXPECT_TRUE(cres.complete);
        // The resource node itself takes index 0, so every recipe node is read back one higher:
        // the drawer, 2 in the recipe, is nodes[3], and its parent's child list says 3.
        ASSERT_EQ(cres.nodes.size(), 7u); // resource node, 4 nodes, light, data list
        EXPECT_EQ(cres.nodes[0].children, std::vector<uint32_t>{1});
        EXPECT_EQ(cres.nodes[1].children, (std::vector<uint32_t>{2, 3}));
        EXPECT_EQ(cres.nodes[3].name, "drawer_trans");
        EXPECT_EQ(cres.nodes[3].joint, 1u);
        EXPECT_FLOAT_EQ(cres.nodes[3].translation[0], 0.5f);
        EXPECT_FLOAT_EQ(cres.nodes[3].rotation[3], 0.7071f);
        EXPECT_EQ(cres.nodes[3].children, std::vector<uint32_t>{4});
        EXPECT_EQ(cres.nodes[2].className, "cShapeRefNode");
        ASSERT_EQ(cres.nodes[2].shapes.size(), 1u);
        EXPECT_EQ(cres.nodes[2].shapes[0].instance, 0xFF000002u);
        // The slot was written with 0x7FFFFFFF as its joint, the stored form of "no joint".
        EXPECT_EQ(cres.nodes[4].joint, kNoJoint);
    }
}

// Reading succeeds although it stopped early, so ok() alone does not mean the whole tree was seen:
// callers have to look at complete as well. The five nodes kept are the resource node and the four
// of the recipe.
TEST(ResourceNode, AViewerNodeEndsTheReadingAndKeepsTheRest) {
    SceneSpec recipe = DrawerScene();
    recipe.viewerNode = true;
    Result<ResourceNode> r = ReadResourceNode(SceneResource(recipe), "CRES");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_FALSE(r.value().complete);
    EXPECT_EQ(r.value().stoppedAt, "cViewerRefNode");
    EXPECT_EQ(r.value().nodes.size(), 5u);
}

TEST(MaterialDefinition, PropertiesTexturesAndFlags) {
    const Bytes bytes = MaterialResource("##0x1c050000!chair_wood_txmt", "StandardMaterial",
                                         {{"stdMatBaseTextureName", "chair_wood"},
                                          {"stdMatBaseTextureEnabled", " TRUE "},
                                          {"stdMatAlphaTestEnabled", "0"},
                                          {"odd", "maybe"}},
                                         {"chair_wood"});
    Result<Material> r = ReadMaterialDefinition(bytes, "TXMT");
    ASSERT_TRUE(r.ok()) << r.message();
    const Material& m = r.value();
    EXPECT_EQ(m.name, "##0x1c050000!chair_wood_txmt");
    EXPECT_EQ(m.type, "StandardMaterial");
    ASSERT_NE(m.Property("stdMatBaseTextureName"), nullptr);
    EXPECT_EQ(*m.Property("stdMatBaseTextureName"), "chair_wood");
    // A missing property is a null pointer, distinct from one that is present with an empty value.
    EXPECT_EQ(m.Property("missing"), nullptr);
    EXPECT_EQ(m.textures, std::vector<std::string>{"chair_wood"});
    // Each default passed here is the opposite of the stored value, so a reader that just returned
    // the default would fail: " TRUE " beats false with blanks and case ignored, and "0" beats
    // true.
    EXPECT_TRUE(PropertyFlag(m, "stdMatBaseTextureEnabled", false));
    EXPECT_FALSE(PropertyFlag(m, "stdMatAlphaTestEnabled", true));
    // A value that is neither true nor false falls back to the default, just as a missing property
    // does.
    EXPECT_TRUE(PropertyFlag(m, "odd", true));
    EXPECT_FALSE(PropertyFlag(m, "missing", false));

    // A version 8 definition gives no texture list, even though the recipe passes one, while its
    // properties still read.
    Result<Material> v8 = ReadMaterialDefinition(
        MaterialResource("a_txmt", "Null", {{"k", "v"}}, {"ignored"}, 8), "TXMT");
    ASSERT_TRUE(v8.ok()) << v8.message();
    EXPECT_TRUE(v8.value().textures.empty());
}

TEST(ImageData, MipsSmallestFirstInlineAndByLevelName) {
    ImageSpec recipe;
    recipe.name = "wood_txtr";
    recipe.width = 8;
    recipe.height = 4;
    recipe.format = 4;
    // The sizes follow from format 4, which stores 8 bytes for each 4 x 4 block: 2 x 1 and 4 x 2
    // still take a whole block, 8 bytes each, and the full 8 x 4 level takes two, the 16 bytes of
    // the level resource below. The largest level comes last and here holds only the name of that
    // resource.
    recipe.mips = {{Bytes(8, 1), ""}, {Bytes(8, 2), ""}, {{}, "wood0_lifo"}};
    Result<ImageData> r = ReadImageData(ImageResource(recipe), "TXTR");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r.value().width, 8);
    EXPECT_EQ(r.value().format, 4u);
    ASSERT_EQ(r.value().mips.size(), 3u);
    EXPECT_EQ(r.value().mips[1].data, Bytes(8, 2));
    EXPECT_EQ(r.value().mips[2].lifoName, "wood0_lifo");

    Result<LevelInfo> lifo =
        ReadLevelInfo(LevelResource("wood0_lifo", 8, 4, 16, Bytes(16, 9)), "LIFO");
    ASSERT_TRUE(lifo.ok()) << lifo.message();
    EXPECT_EQ(lifo.value().pitch, 16u);
    EXPECT_EQ(lifo.value().data, Bytes(16, 9));
}

TEST(MaterialOverride, XmlAndBinaryPropertySets) {
    const std::vector<std::pair<std::string, std::string>> props = {
        {"name", "chair_red"},        {"modelName", "chair_cres"}, {"subsetName", "seat"},
        {"objectGUID", "0x12345678"}, {"family", "fam-1"},         {"defaultMaterial", "false"}};
    // Both encodings must give the same fields, so nothing after the reader needs to know which
    // one was stored.
    for (bool binary : {false, true}) {
        Result<MaterialOverride> r =
            ReadMaterialOverride(binary ? MmatBinary(props) : MmatXml(props), "MMAT");
        ASSERT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(r.value().name, "chair_red");
        EXPECT_EQ(r.value().modelName, "chair_cres");
        EXPECT_EQ(r.value().subsetName, "seat");
        EXPECT_EQ(r.value().family, "fam-1");
        // The GUID stays text and is not turned into a number, so its spelling survives.
        EXPECT_EQ(r.value().objectGuid, "0x12345678");
        // All six pairs are kept, including defaultMaterial, which is looked up nowhere else in
        // this test.
        EXPECT_EQ(r.value().properties.size(), 6u);
    }
    const std::string xml = "<x><AnyString key=\"subsetName\">a &amp; b</AnyString></x>";
    Result<MaterialOverride> e = ReadMaterialOverride(Bytes(xml.begin(), xml.end()), "MMAT");
    ASSERT_TRUE(e.ok()) << e.message();
    // Entities are decoded, so the name can be compared directly with a subset name from another
    // resource.
    EXPECT_EQ(e.value().subsetName, "a & b");
    EXPECT_FALSE(ReadMaterialOverride(Bytes{'<', 'x'}, "MMAT").ok());
}

gmdc_test::ContainerPlan TwoGroupPlan() {
    gmdc_test::ContainerPlan plan;
    plan.resourceName = "##0x1c050000!chair_tslocator_gmdc";
    plan.groups = {gmdc_test::QuadGroup("seat"), gmdc_test::QuadGroup("legs", 2.0f)};
    // Three indices are left, one triangle, while the group keeps its four vertices. The two
    // groups thus differ in triangles, 2 and 1, and the totals become 8 vertices and 3 triangles.
    plan.groups[1].faces.resize(3);
    // Seven floats a joint: the rotation quaternion with w last, then the translation. The second
    // joint's 1, 2, 3 differ so that a shifted read shows.
    plan.joints = {{0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 1, 1, 2, 3}};
    return plan;
}

TEST(ContainerSummary, NamesCountsAndJoints) {
    for (uint32_t version : {4u, 2u, 1u}) {
        gmdc_test::ContainerPlan plan = TwoGroupPlan();
        plan.version = version;
        Result<ContainerSummary> r = ReadContainerSummary(gmdc_test::BuildContainer(plan), "GMDC");
        ASSERT_TRUE(r.ok()) << version << ": " << r.message();
        const ContainerSummary& s = r.value();
        EXPECT_EQ(s.name, "##0x1c050000!chair_tslocator_gmdc");
        ASSERT_EQ(s.groups.size(), 2u);
        EXPECT_EQ(s.groups[1].name, "legs");
        EXPECT_EQ(s.groups[0].vertices, 4u);
        EXPECT_EQ(s.groups[0].triangles, 2u);
        EXPECT_EQ(s.groups[1].triangles, 1u);
        EXPECT_EQ(s.vertices(), 8u);
        EXPECT_EQ(s.triangles(), 3u);
        ASSERT_EQ(s.joints.size(), 2u);
        EXPECT_FLOAT_EQ(s.joints[1][6], 3.0f);
    }
}

// ---- damage ----

struct Kind {
    const char* name;
    std::function<Bytes()> make;
    // Takes the bytes alone, so one loop can drive readers whose result types differ.
    std::function<bool(const Bytes&)> read; // true when read
};

// Pairs an intact resource with its reader for each kind that must refuse every truncation. The
// geometry container is left out because its cuts are only required to fail up to the end of the
// joints; it has a test of its own below.
std::vector<Kind> Kinds() {
    return {
        {"GMND",
         [] {
             return GeometryNodeResource("g_gmnd", kGmdcKey,
                                         {ListOf("tsNoShadow", {StringItem("a", "b")})});
         },
         [](const Bytes& b) { return ReadGeometryNode(b, "x").ok(); }},
        {"SHPE",
         [] {
             ShapeSpec s;
             s.name = "s";
             s.gmndNames = {"g"};
             s.parts = {{"a", "m"}};
             return ShapeResource(s);
         },
         [](const Bytes& b) { return ReadShape(b, "x").ok(); }},
        {"CRES",
         [] {
             // No viewer node may be set here: a reading that stops early still counts as ok, so a
             // cut after that point could pass.
             SceneSpec s = DrawerScene();
             s.lightNode = true;
             return SceneResource(s);
         },
         [](const Bytes& b) { return ReadResourceNode(b, "x").ok(); }},
        {"TXMT",
         [] {
             return MaterialResource("m_txmt", "StandardMaterial", {{"k", "v"}}, {"t"});
         },
         [](const Bytes& b) { return ReadMaterialDefinition(b, "x").ok(); }},
        {"TXTR",
         [] {
             ImageSpec s;
             s.name = "t";
             s.width = s.height = 4;
             s.mips = {{Bytes(8, 1), ""}, {{}, "t0_lifo"}};
             return ImageResource(s);
         },
         [](const Bytes& b) { return ReadImageData(b, "x").ok(); }},
        {"LIFO", [] { return LevelResource("l", 4, 4, 8, Bytes(8, 3)); },
         [](const Bytes& b) { return ReadLevelInfo(b, "x").ok(); }},
        {"MMAT",
         [] {
             return MmatBinary({{"name", "n"}, {"subsetName", "s"}});
         },
         [](const Bytes& b) { return ReadMaterialOverride(b, "x").ok(); }},
    };
}

TEST(Damage, EveryTruncationIsRefused) {
    for (const Kind& kind : Kinds()) {
        const Bytes whole = kind.make();
        // Without this check a recipe its reader refuses outright would make every cut below look
        // correctly refused.
        ASSERT_TRUE(kind.read(whole)) << kind.name;
        for (size_t n = 0; n < whole.size(); ++n) {
            // a fresh allocation of exactly n bytes, so an overrun is seen
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            // Even the loss of the last byte must be noticed, so a recipe added to Kinds() must
            // not end in bytes its reader skips.
            EXPECT_FALSE(kind.read(cut)) << kind.name << " cut to " << n;
        }
    }
}

TEST(Damage, EverySingleByteChangeIsReadSafely) {
    std::vector<Kind> kinds = Kinds();
    kinds.push_back({"GMDC", [] { return gmdc_test::BuildContainer(TwoGroupPlan()); },
                     [](const Bytes& b) { return ReadContainerSummary(b, "x").ok(); }});
    for (const Kind& kind : kinds) {
        const Bytes whole = kind.make();
        for (size_t i = 0; i < whole.size(); ++i) {
            // The edges of a byte: zero, the largest value without the top bit, the top bit alone,
            // which also marks a continued string length, and all bits set.
            for (int v : {0x00, 0x7F, 0x80, 0xFF}) {
                // Copied anew each time so that exactly one byte differs from the intact resource
                // and changes do not add up.
                Bytes changed = whole;
                changed[i] = static_cast<unsigned char>(v);
                kind.read(changed); // either result; sanitizers watch
            }
        }
    }
}

TEST(Damage, ContainerTruncationsBeforeTheJointsAreRefused) {
    const Bytes whole = gmdc_test::BuildContainer(TwoGroupPlan());
    Result<ContainerSummary> r = ReadContainerSummary(whole, "x");
    ASSERT_TRUE(r.ok());
    // after the joints: no morph name pairs, an empty block C, the joint mesh
    // count and two empty joint mesh sections
    const size_t jointsEnd = whole.size() - 4 - 4 - 4 - 2 * 4;
    // The tail taken off is 4 + 4 + 4 + 2 * 4 = 20 bytes. Its last term is one empty section for
    // each of the plan's two joints, so adding a joint to TwoGroupPlan means changing that 2. Each
    // cut here loses at least the last byte of the joints; nothing is claimed about longer ones.
    for (size_t n = 0; n < jointsEnd; ++n) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(ReadContainerSummary(cut, "GMDC x").ok()) << n;
    }
}

} // namespace
