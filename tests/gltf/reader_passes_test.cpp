// The reader's passes on their own: records parsed once into values, and a
// record that does not hold for its element saying why.
#include "gltf_io.h"
#include "gltf_record_match.h"
#include "gltf_records.h"
#include "gltf_scene_check.h"
#include "gltf_test_support.h"
#include "model_generator.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cstring>
#include <functional>

using namespace gltf_test;

namespace {

// Generates a small model, writes it as binary glTF in memory and loads that again, so the tests
// below start from what a reader gets from a file and can edit it freely. The checks are EXPECT
// because gtest's ASSERT macros return without a value, which a function returning a model cannot
// do.
tinygltf::Model WrittenModel(bool bones) {
    ModelPtr model = NewModel();
    testing_support::GeneratorOptions options;
    options.bones = bones;
    options.standardSkeleton = false;
    options.morphs = false;
    options.tangents = false;
    testing_support::GenerateModel(model.get(), 3, options);
    const gmdc_host::Result<std::vector<unsigned char>> bytes =
        gmdc_gltf::WriteGltfBytes(model.get(), true);
    EXPECT_TRUE(bytes.ok()) << bytes.message();
    tinygltf::TinyGLTF loader;
    tinygltf::Model gltf;
    std::string err, warn;
    EXPECT_TRUE(loader.LoadBinaryFromMemory(&gltf, &err, &warn, bytes.value().data(),
                                            static_cast<unsigned>(bytes.value().size())))
        << err;
    return gltf;
}

// The first node with a mesh record.
int FirstMeshNode(const gmdc_gltf::NodeRecords& records) {
    // The list is indexed by node, with an empty entry where a node has no mesh record, so the
    // position found is the node's own index. Callers must check for -1 before they index with it.
    for (size_t n = 0; n < records.meshes.size(); ++n)
        if (records.meshes[n])
            return static_cast<int>(n);
    return -1;
}

TEST(GltfReaderPasses, RecordsAreParsedOnceIntoValues) {
    const tinygltf::Model g = WrittenModel(true);
    gmdc_gltf::NodeRecords records;
    gmdc_gltf::ParseRecords(g, &records);
    size_t meshes = 0, bones = 0;
    for (size_t n = 0; n < g.nodes.size(); ++n) {
        SCOPED_TRACE(n);
        if (const gmdc_gltf::MeshRecord* mesh = records.Mesh(static_cast<int>(n))) {
            ++meshes;
            ASSERT_TRUE(mesh->texts.ok()) << mesh->texts.message();
            // The counter has already been raised, so the first mesh record must have index 0, the
            // second 1: mesh indices follow node order.
            EXPECT_EQ(mesh->texts.value().index, static_cast<int>(meshes - 1));
            EXPECT_TRUE(mesh->vertices.ok());
            EXPECT_TRUE(mesh->digest.ok());
            EXPECT_TRUE(mesh->gltfVertices.has_value());
            // A mesh record is no bone: the reason says what it lacks.
            EXPECT_FALSE(records.Bone(static_cast<int>(n))->bone.ok());
        }
        // A mesh node gets a bone record too, one whose bone is a failure, so a non-null pointer
        // does not make a bone. The index decides, and it must be unset on mesh nodes, or the
        // check below would contradict the one above.
        const gmdc_gltf::BoneRecord* bone = records.Bone(static_cast<int>(n));
        if (bone != nullptr && bone->index) {
            ++bones;
            EXPECT_TRUE(bone->bone.ok()) << bone->bone.message();
        }
    }
    // Without records the loop would check nothing and still pass.
    EXPECT_GT(meshes, 0u);
    EXPECT_GT(bones, 0u);
}

// Each way a record fails to hold for its mesh comes with its reason.
TEST(GltfReaderPasses, ARecordThatDoesNotHoldSaysWhy) {
    // Each edit changes a freshly written model behind its record's back. A null reason marks the
    // control row, which must match, so that the failures in the other rows come from their edits.
    const struct {
        const char* name;
        std::function<void(tinygltf::Model&, int node)> edit;
        const char* reason; // part of the reason
    } cases[] = {
        {"as written", [](tinygltf::Model&, int) {}, nullptr},
        {"a moved vertex",
         [](tinygltf::Model& g, int node) {
             // The way to the first vertex's x: node, mesh, first primitive, POSITION accessor,
             // buffer view. The offsets of view and accessor add up to its place in the buffer.
             const tinygltf::Primitive& p =
                 g.meshes[static_cast<size_t>(g.nodes[static_cast<size_t>(node)].mesh)]
                     .primitives[0];
             const tinygltf::Accessor& a =
                 g.accessors[static_cast<size_t>(p.attributes.at("POSITION"))];
             const tinygltf::BufferView& v = g.bufferViews[static_cast<size_t>(a.bufferView)];
             float x = 0;
             unsigned char* at = &g.buffers[0].data[v.byteOffset + a.byteOffset];
             // The buffer holds bytes, so the float is copied out and back rather than reached
             // through a cast pointer.
             std::memcpy(&x, at, sizeof x);
             x += 1.0f;
             std::memcpy(at, &x, sizeof x);
         },
         "geometry changed"},
        {"a second primitive",
         [](tinygltf::Model& g, int node) {
             tinygltf::Mesh& m =
                 g.meshes[static_cast<size_t>(g.nodes[static_cast<size_t>(node)].mesh)];
             // The copy uses the same accessors, so the geometry is unchanged and only the number
             // of primitives is wrong. Pushing back a vector's own element is allowed even when
             // the vector grows.
             m.primitives.push_back(m.primitives[0]);
         },
         "exactly one primitive"},
        {"a vertex count beyond the primitive's",
         [](tinygltf::Model& g, int node) {
             tinygltf::Value& extras = g.nodes[static_cast<size_t>(node)].extras;
             std::string text = extras.Get("gmdc").Get<std::string>();
             const size_t at = text.find("\"vertices\":");
             // This leaves only the lambda, not the test; the unedited record would then match and
             // fail the check for a failure below.
             ASSERT_NE(at, std::string::npos);
             // The key with its quotes and colon is 11 characters long, so the 9 lands in front of
             // the number: 24 would become 924. The text stays valid JSON and the count only
             // grows.
             text.insert(at + 11, "9");
             // The object is copied, changed in one key and put back whole, which keeps whatever
             // else the extras hold.
             tinygltf::Value::Object o = extras.Get<tinygltf::Value::Object>();
             o["gmdc"] = tinygltf::Value(text);
             extras = tinygltf::Value(o);
         },
         "more vertices than the primitive has"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tinygltf::Model g = WrittenModel(false);
        // This first parse only finds the node to edit. The records are parsed again after the
        // edit, since values parsed earlier would not show a change to the record's text.
        gmdc_gltf::NodeRecords first;
        gmdc_gltf::ParseRecords(g, &first);
        const int node = FirstMeshNode(first);
        ASSERT_GE(node, 0);
        c.edit(g, node);
        gmdc_gltf::NodeRecords records;
        gmdc_gltf::ParseRecords(g, &records);
        const gmdc_host::Result<gmdc_gltf::MeshGroup> match =
            gmdc_gltf::MatchWritten(g, g.nodes[static_cast<size_t>(node)], *records.Mesh(node));
        if (c.reason == nullptr) {
            EXPECT_TRUE(match.ok()) << match.message();
            continue;
        }
        ASSERT_FALSE(match.ok());
        EXPECT_NE(match.message().find(c.reason), std::string::npos) << match.message();
    }
}

TEST(GltfReaderPasses, TheStructureIsCheckedOnce) {
    tinygltf::Model g = WrittenModel(false);
    gmdc_gltf::NodeRecords records;
    gmdc_gltf::ParseRecords(g, &records);
    const gmdc_host::Result<gmdc_gltf::CheckedScene> scene = gmdc_gltf::CheckScene(g, records);
    ASSERT_TRUE(scene.ok()) << scene.message();
    // The checked scene has one world entry for each node, whether or not the node has a mesh.
    EXPECT_EQ(scene.value().world.size(), g.nodes.size());
    EXPECT_FALSE(scene.value().meshNodes.empty());
    // A node that is its own grandchild.
    g.nodes[0].children.push_back(1);
    // This closes the loop 0, 1, 0. A walk down the children that did not notice it would never
    // end, so the check has to fail instead. The records parsed above can be used again because
    // only child lists changed.
    g.nodes[1].children.push_back(0);
    const gmdc_host::Result<gmdc_gltf::CheckedScene> cycle = gmdc_gltf::CheckScene(g, records);
    ASSERT_FALSE(cycle.ok());
    EXPECT_NE(cycle.message().find("not a tree"), std::string::npos) << cycle.message();
}

} // namespace
