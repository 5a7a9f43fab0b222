// Writes the seed corpus of both fuzz targets into a folder:
//   import/  valid containers of versions 1, 2 and 4 (long and short head),
//            with skin weights, morphs with and without normal deltas,
//            tangents, the 65-joint skeleton, kinds the importer skips with a
//            warning, extension blocks, long names, a combined mesh and joint
//            mesh sections; and files the exporter wrote for generated models;
//   export/  model scripts (model_script.h): generated models with and without
//            bones, morphs and tangents, models built edit by edit, and models
//            imported from some of the containers above.
// Usage: gmdc-fuzz-corpus FOLDER
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "container_builder.h"
#include "model_script.h"

#include "export_driver.h"
#include "model_generator.h"
#include "model_host.h"

namespace {

using namespace gmdc_test;
using Bytes = std::vector<uint8_t>;

// A joint item in file axes that maps the origin to (i, 0, 0) and back.
JointItem Joint(int i) {
    return {0, 0, 0, 1, -static_cast<float>(i) * 0.25f, 0.5f, 0.125f};
}

std::vector<JointItem> Joints(int count) {
    std::vector<JointItem> joints;
    for (int i = 0; i < count; ++i) {
        joints.push_back(Joint(i));
    }
    return joints;
}

GroupPlan SkinnedMorphedGroup(const std::string& name, int weights, int morphs, bool morphNormals,
                              bool tangents) {
    GroupPlan g = QuadGroup(name);
    if (weights > 0) {
        AddSkin(g, weights, {0, 1, 2});
    }
    for (int k = 0; k < morphs; ++k) {
        AddMorph(g, {0, 0, 0.25f * static_cast<float>(k + 1)}, morphNormals);
    }
    if (tangents) {
        g.tangents.assign(g.positions.size(), Vec3{1, 0, 0});
    }
    g.opacity = -1;
    return g;
}

ContainerPlan Rich(uint32_t version, bool longHead) {
    ContainerPlan plan;
    plan.version = version;
    plan.longHead = longHead;
    plan.groups = {SkinnedMorphedGroup("skinned", 3, 2, true, true), QuadGroup("plain", 2)};
    plan.joints = {{0, 0, 0, 1, 1, 2, 3}, {0.5f, 0.5f, 0.5f, 0.5f, 0, 1, 0}, {0, 0, 1, 0, 0, 0, 0}};
    plan.morphNamePairs = {{"", ""}, {"up", "up_n"}, {"out", "out_n"}};
    MeshSection joint;
    joint.vertexCount = 3;
    joint.positions.assign(3, Vec3{1, 2, 3});
    joint.indices = {0, 1, 2};
    plan.jointMeshes = std::vector<MeshSection>{joint, joint, MeshSection{}};
    return plan;
}

// A file by section: kinds the importer skips with a warning, extension
// blocks of kept and skipped kinds, a non-empty combined mesh.
Bytes WithSkippedKinds(uint32_t version) {
    ContainerWriter w(version);
    w.Head().ResourceName("skipped_tslocator_gmdc");
    const GroupPlan g = QuadGroup("quad");
    P1Section positions = Vec3Section(chunk::kVertex, g.positions);
    positions.extension = {1, 2};
    P1Section normals = Vec3Section(chunk::kNormal, g.normals);
    normals.extension = {7};
    P1Section unknown = Vec3Section(chunk::k1C4AFC56, g.positions);
    unknown.extension = {3};
    P1Section pairs = Vec2Section(chunk::kDB830795, g.uvs);
    w.P1Part({positions, normals, Vec2Section(chunk::kUv, g.uvs), unknown, pairs,
              EmptySection(chunk::kCB7206A1, 2), Vec3Section(chunk::k69D92B93, g.normals)});
    P2Section list;
    list.items = {0, 1, 2, 3, 4};
    list.vertexCount = 4;
    w.P2Part({list});
    P3Section group;
    group.name = "quad";
    group.faces = g.faces;
    group.boneItems = {0};
    w.P3Part({group});
    w.JointBlock(Joints(1)).MorphNamePairs({});
    MeshSection combined;
    combined.vertexCount = 4;
    combined.positions = g.positions;
    combined.indices = g.faces;
    w.Mesh(combined).TrailingSections({MeshSection{}});
    return w.bytes();
}

struct Writer {
    std::filesystem::path folder;
    int failures = 0;
    void Put(const std::string& name, const Bytes& bytes) {
        if (!WriteFileBytes((folder / name).string(), bytes)) {
            std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
            ++failures;
        }
    }
};

void ImportSeeds(Writer& out) {
    for (uint32_t version : {4u, 2u, 1u}) {
        const std::string v = "v" + std::to_string(version);
        out.Put(v + "-rich.5gd", BuildContainer(Rich(version, true)));
        out.Put(v + "-short-head.5gd", BuildContainer(Rich(version, false)));
        out.Put(v + "-skipped-kinds.5gd", WithSkippedKinds(version));

        ContainerPlan standard;
        standard.version = version;
        standard.groups = {SkinnedMorphedGroup("body", 1, 0, false, false),
                           SkinnedMorphedGroup("head", 2, 1, false, true)};
        standard.joints = Joints(65);
        standard.morphNamePairs = {{"", ""}, {"smile", "smile_n"}};
        out.Put(v + "-65-joints.5gd", BuildContainer(standard));
    }

    ContainerPlan morphs;
    morphs.groups = {SkinnedMorphedGroup("three_morphs", 2, 3, false, true),
                     SkinnedMorphedGroup("one_morph", 1, 1, true, false)};
    morphs.joints = Joints(3);
    morphs.morphNamePairs = {{"", ""}, {"a", "b"}, {"c", "d"}, {"e", "f"}};
    out.Put("v4-three-morphs.5gd", BuildContainer(morphs));

    ContainerPlan plain;
    plain.groups = {QuadGroup(std::string(40, 'n')), QuadGroup("with blank", 3)};
    out.Put("v4-no-joints-long-name.5gd", BuildContainer(plain));

    ContainerPlan jointsOnly;
    jointsOnly.joints = Joints(66);
    out.Put("v4-joints-only.5gd", BuildContainer(jointsOnly));
}

// Containers as the exporter writes them, from the round-trip generator.
void ExportedSeeds(Writer& out) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        msModel* model = msHost_CreateModel();
        testing_support::GeneratorOptions options;
        options.standardSkeleton = seed == 2;
        options.bones = seed != 3;
        testing_support::GenerateModel(model, seed, options);
        const gmdc::exporter::ExportContextPtr context = gmdc::exporter::NewExportContext();
        gmdc::exporter::BufferSink written;
        const char* text = context
                               ? gmdc::exporter::ExportModel(*context, model, "seed.simpe", written)
                               : "no export context";
        if (text == nullptr) {
            out.Put("exported-" + std::to_string(seed) + ".5gd",
                    Bytes(written.data(), written.data() + written.size()));
        } else {
            std::fprintf(stderr, "export of generated model %u: %s\n", seed, text);
            ++out.failures;
        }
        msHost_FreeModel(model);
    }
}

// Model scripts, byte by byte in the order model_script.cpp reads them.
struct ScriptWriter : ByteWriter {
    ScriptWriter& Op(gmdc_fuzz::Edit edit) { return static_cast<ScriptWriter&>(U8(edit)); }
    ScriptWriter& Byte(uint8_t value) { return static_cast<ScriptWriter&>(U8(value)); }
    ScriptWriter& Word(uint16_t value) { return static_cast<ScriptWriter&>(U16(value)); }
    // A token of the given letters (all below 64 map to themselves' letters).
    ScriptWriter& Token(const std::string& letters) {
        Byte(static_cast<uint8_t>(letters.size()));
        for (char c : letters) {
            Byte(static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' : 0));
        }
        return *this;
    }
    // A coordinate of value (v - 124) / 8.
    ScriptWriter& Coord(int eighths) { return Byte(static_cast<uint8_t>(eighths + 124)); }
};

Bytes Generated(uint32_t seed, uint8_t options) {
    ScriptWriter w;
    w.Byte(1).U32(seed);
    w.Byte(options);
    return w.bytes();
}

// A small model built edit by edit: two bones, one base mesh with morph and
// skin data, a triangle fan, and a morph copy of it.
Bytes EditedModel() {
    ScriptWriter w;
    w.Byte(0); // start empty
    for (int b = 0; b < 2; ++b) {
        w.Op(gmdc_fuzz::kAddBone).Token("bone").Coord(8 * b).Coord(0).Coord(0);
        // A valid joint comment: identity rotation, translation (-b, 0, 0).
        w.Byte(0).Byte(0).Coord(-8 * b).Coord(0).Coord(0);
    }
    // The base mesh: name, then a comment of two lines.
    w.Op(gmdc_fuzz::kAddMesh).Byte(0).Token("body");
    w.Byte(2).Byte(0).Token("body").Byte(3).Byte(0).Byte(4); // "NumSkinWgts: 2"
    w.Op(gmdc_fuzz::kAddVertices).Byte(0).Byte(4);
    for (int v = 0; v < 4; ++v) {
        w.Coord(8 * (v & 1)).Coord(8 * (v >> 1)).Coord(0).Byte(2);
        w.Byte(2).Byte(120).Byte(3).Byte(20).Byte(1).Byte(20);
    }
    w.Op(gmdc_fuzz::kAddTriangles).Byte(0).Byte(2);
    w.Byte(0).Byte(1).Byte(2).Byte(0x15).Byte(0).Byte(2).Byte(3).Byte(0x2A);
    w.Op(gmdc_fuzz::kAddMorphCopy).Byte(0).Byte(0).Byte(0).Byte(0).Byte(1).Byte(1);
    w.Op(gmdc_fuzz::kSetPath).Byte(1);
    return w.bytes();
}

Bytes Imported(const Bytes& container) {
    ScriptWriter w;
    w.Byte(2).Word(static_cast<uint16_t>(container.size()));
    w.Raw(container);
    // Then move a vertex and a bone, so the export sees edited data.
    w.Op(gmdc_fuzz::kMoveVertex).Byte(0).Word(1).Coord(3).Coord(-3).Coord(1);
    w.Op(gmdc_fuzz::kMoveBone).Word(0).Coord(4).Coord(4).Coord(4);
    return w.bytes();
}

void ExportSeeds(Writer& out) {
    for (uint8_t options = 0; options < 16; ++options) {
        out.Put("generated-" + std::to_string(options) + ".bin",
                Generated(1000u + options, options));
    }
    out.Put("edited.bin", EditedModel());
    out.Put("imported-v4-rich.bin", Imported(BuildContainer(Rich(4, true))));
    ContainerPlan standard;
    standard.groups = {SkinnedMorphedGroup("body", 2, 1, true, true)};
    standard.joints = Joints(65);
    standard.morphNamePairs = {{"", ""}, {"smile", "smile_n"}};
    out.Put("imported-65-joints.bin", Imported(BuildContainer(standard)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::error_code error;
    std::filesystem::create_directories(root / "import", error);
    std::filesystem::create_directories(root / "export", error);
    Writer imports{root / "import"};
    ImportSeeds(imports);
    ExportedSeeds(imports);
    Writer exports{root / "export"};
    ExportSeeds(exports);
    return imports.failures + exports.failures == 0 ? 0 : 1;
}
