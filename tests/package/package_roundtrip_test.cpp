// The round trip a modder makes: a mesh out of a package (extract), to glTF
// (convert), edited in Blender headless, and back into a copy of the package
// (replace --out); extract then gives the edit, under the old key and name,
// and every other resource is as it was. Without Blender the test is skipped,
// unless GMDC_GLTF_CHECKS is REQUIRED, as in the test command.
#include "mesh_lookup.h"
#include "model_host.h"
#include "model_json.h"
#include "package_builder.h"
#include "package_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace gmdc_package;
using gmdc_fixtures::Bytes;

// Within single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Gives the command's exit code. If the shell did not end normally, for example through a signal,
// the result is -1, which no exit code equals, so comparisons with 0 fail as they should.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Vertex positions of each mesh of a model JSON, by mesh name.
std::map<std::string, std::vector<std::array<float, 3>>> Positions(const std::string& json) {
    std::map<std::string, std::vector<std::array<float, 3>>> positions;
    gmdc_host::Result<gmdc_host::OwnedModel> read = gmdc_host::ReadModelJson(json);
    EXPECT_TRUE(read.ok()) << read.message();
    // The map stays empty on failure, and the caller's check for the mesh "seat" then stops the
    // test.
    if (!read.ok())
        return positions;
    // The model belongs to read, so the pointer is good only while read lives.
    msModel* model = read.value().get();
    for (int m = 0; m < msModel_GetMeshCount(model); ++m) {
        msMesh* mesh = msModel_GetMeshAt(model, m);
        // Starts as an empty string, so it is a valid map key even if no name is written into it.
        char name[64] = "";
        msMesh_GetName(mesh, name, sizeof name);
        for (int v = 0; v < msMesh_GetVertexCount(mesh); ++v) {
            std::array<float, 3> p{};
            msVertex_GetVertex(msMesh_GetVertexAt(mesh, v), p.data());
            // The list for a name is created by its first vertex. A mesh without vertices
            // therefore does not appear in the map, and meshes of the same name run together into
            // one list.
            positions[name].push_back(p);
        }
    }
    return positions;
}

TEST(PackageRoundTrip, AMeshEditedInBlenderGoesBackIntoThePackage) {
    const std::string required = GMDC_GLTF_CHECKS;
    // env -i drops the caller's environment, and the fixed PATH decides where blender is looked
    // for. The probes and the later Blender run share this prefix, so what the probe finds is what
    // runs.
    const std::string clean = "env -i HOME=/tmp PATH=/usr/local/bin:/usr/bin:/bin ";
    if (Shell(clean + "sh -c 'command -v blender' >/dev/null 2>&1") != 0 ||
        Shell(clean + "/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0) {
        // FAIL returns from the test, so the skip below is reached only when the checks are not
        // required.
        if (required == "REQUIRED")
            FAIL() << "Blender (with python3-numpy) is needed by the test command";
        GTEST_SKIP() << "no Blender here";
    }
    char pattern[] = "/tmp/gmdc-package-roundtrip-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string host = Quote(GMDC_HOST);
    // The resource words are not zero, so finding the chair again by this key at the end also
    // shows that the replacement kept that word.
    const ResourceKey chair{kTypeGmdc, 0x1C050000u, 0xFF00C4A1u, 0x1234};
    const ResourceKey material{kTypeTxmt, 0x1C050000u, 0xFF0000A2u, 0xA2};
    const Bytes original =
        gmdc_fixtures::PackageBuilder()
            .AddCompressed(chair, gmdc_fixtures::MeshResource("##0x1c050000!chair_tslocator_gmdc",
                                                              {"seat", "legs"}))
            .AddCompressed(material, Bytes(300, 'm'))
            .Build();
    const std::string package = dir + "/objects.package";
    ASSERT_TRUE(gmdc_fixtures::WriteBytes(package, original));
    // All steps append to one log. A failing ASSERT leaves the test before the folder is removed,
    // so the log and the files made so far remain for looking into.
    const std::string log = " >>" + Quote(dir + "/log.txt") + " 2>&1";

    // The mesh is asked for by a short name, without the "##0x1c050000!" prefix and the "_gmdc"
    // ending that the stored name has.
    ASSERT_EQ(Shell(host + " extract " + Quote(package) + " " + Quote(dir + "/chair.5gd") +
                    " --mesh chair_tslocator" + log),
              0);
    ASSERT_EQ(Shell(host + " convert " + Quote(dir + "/chair.5gd") + " " +
                    Quote(dir + "/chair.glb") + log),
              0);
    // Without --python-exit-code Blender can end with 0 although the script raised an error, and
    // the failure would show up only in a later step. What follows the bare -- is left for the
    // script to read.
    ASSERT_EQ(Shell(clean + "blender -b --factory-startup --python-exit-code 1 --python " +
                    Quote(BLENDER_EDIT) + " -- " + Quote(dir + "/chair.glb") + " " +
                    Quote(dir + "/edited.glb") + log),
              0)
        << gmdc_fixtures::ReadBytes(dir + "/log.txt").size() << " bytes of log in " << dir;
    ASSERT_EQ(Shell(host + " replace " + Quote(package) + " --mesh chair_tslocator " +
                    Quote(dir + "/edited.glb") + " --out " + Quote(dir + "/edited.package") + log),
              0);
    ASSERT_EQ(Shell(host + " extract " + Quote(dir + "/edited.package") + " " +
                    Quote(dir + "/back.5gd") + " --mesh chair_tslocator" + log),
              0);
    // The mesh from before and the one from after go through the same import to JSON, so any
    // rounding on that way affects both sides alike.
    for (const char* name : {"chair", "back"})
        ASSERT_EQ(Shell(host + " import " + Quote(dir + "/" + name + ".5gd") + " --json " +
                        Quote(dir + "/" + name + ".json") + log),
                  0);

    // The seat moved by 0.1 along x, nothing else did.
    const auto before = Positions(dir + "/chair.json");
    const auto after = Positions(dir + "/back.json");
    ASSERT_EQ(before.count("seat"), 1u);
    ASSERT_EQ(after.count("seat"), 1u);
    ASSERT_EQ(after.at("seat").size(), before.at("seat").size());
    // Vertices are compared by position in the list, so this also demands that the whole trip
    // keeps their number and order. The small tolerance allows for float rounding; 0.1 itself has
    // no exact float value.
    for (size_t v = 0; v < before.at("seat").size(); ++v) {
        EXPECT_NEAR(after.at("seat")[v][0] - before.at("seat")[v][0], 0.1f, 1e-5f);
        EXPECT_NEAR(after.at("seat")[v][1], before.at("seat")[v][1], 1e-5f);
        EXPECT_NEAR(after.at("seat")[v][2], before.at("seat")[v][2], 1e-5f);
    }
    ASSERT_EQ(after.count("legs"), 1u);
    for (size_t v = 0; v < before.at("legs").size(); ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(after.at("legs")[v][static_cast<size_t>(k)],
                        before.at("legs")[v][static_cast<size_t>(k)], 1e-5f);

    // The package: the same key and name, the material's bytes as stored.
    const PackageFile was = PackageFile::Read(original, "was").value();
    const PackageFile now =
        PackageFile::Read(gmdc_fixtures::ReadBytes(dir + "/edited.package"), "now").value();
    ASSERT_EQ(now.Find(chair).size(), 1u);
    // The full name with its prefix must survive, although the command named the mesh by its short
    // form.
    EXPECT_EQ(ContainerResourceName(now.Resource(now.Find(chair)[0]).value()).value(),
              "##0x1c050000!chair_tslocator_gmdc");
    // Stored bytes are compared, not unpacked ones. Packing the material again could give the same
    // contents in other bytes, and that would fail here.
    EXPECT_EQ(now.Stored(now.Find(material).at(0)).value(),
              was.Stored(was.Find(material).at(0)).value());
    // extract wrote the unpacked resource, so its file equals Resource and not Stored.
    EXPECT_EQ(gmdc_fixtures::ReadBytes(dir + "/back.5gd"),
              now.Resource(now.Find(chair)[0]).value());
    Shell("rm -rf " + Quote(dir));
}

} // namespace
