// gmdc-host convert with a glTF side, as a modder runs it: container -> glTF
// -> container gives the same bytes as container -> container; bad glTF input
// gets a clear message, exit 2 and no output file.
#include "gltf_io.h"
#include "gltf_test_support.h"
#include "model_generator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cstdlib>

using namespace gltf_test;
using Json = nlohmann::json;

namespace {

// Any entry at the path counts, a folder as well as a file. Every failure of stat reads as absent,
// not just a missing file.
bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// With -p, missing parent folders are made too and an existing folder is no error. The single
// quotes keep a path with spaces whole, so the path itself must hold no single quote. ASSERT_EQ
// returns from this helper only: after a failure the test is marked failed but the caller goes on.
void MakeDir(const std::string& path) {
    ASSERT_EQ(std::system(("mkdir -p '" + path + "'").c_str()), 0);
}

// Containers to convert: the shipped example and generated models exported
// by the real exporter.
std::vector<std::pair<std::string, std::string>> Containers(const TempDir& dir) {
    // Each entry pairs a name with a path. The caller builds its folder and file names from the
    // name, so it has to be unique in the list and fit for a file name.
    std::vector<std::pair<std::string, std::string>> list;
    list.emplace_back("example", std::string(GMDC_SOURCE_DIR) + "/examples/sample.5gd");
    struct Kind {
        const char* name;
        testing_support::GeneratorOptions options;
        uint32_t seeds;
    };
    // Three seeds with the four listed options on and two with them off, so with the example the
    // list holds 1 + 3 + 2 = 6 containers, named example, rich1 to rich3, plain1 and plain2.
    const Kind kinds[] = {{"rich", {true, true, true, true}, 3},
                          {"plain", {false, false, false, false}, 2}};
    MakeDir(dir.Path("src"));
    for (const Kind& kind : kinds)
        for (uint32_t seed = 1; seed <= kind.seeds; ++seed) {
            ModelPtr model = NewModel();
            testing_support::GenerateModel(model.get(), seed, kind.options);
            const std::string name = std::string(kind.name) + std::to_string(seed);
            const std::string path = dir.Path("src/" + name + ".5gd");
            std::vector<std::string> messages;
            // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function
            // that returns a value. A failed export still enters the list and shows up again when
            // the caller converts it.
            EXPECT_EQ(ExportContainer(model.get(), path, &messages), 0);
            list.emplace_back(name, path);
        }
    return list;
}

TEST(GltfCli, ContainerThroughGltfGivesTheSameBytesAsContainerToContainer) {
    TempDir dir;
    for (const auto& [name, source] : Containers(dir)) {
        // Six containers, two extensions and two blend settings make 24 rounds, each with three
        // runs of the host.
        for (const char* extension : {".glb", ".gltf"}) {
            for (const char* blend : {"yes", "no"}) {
                SCOPED_TRACE(name + extension + ", blend " + blend);
                // Every combination gets a folder of its own, such as "rich1.glbyes". The
                // subfolders let the two containers carry the same file name, so a difference
                // between them can't come from the name.
                const std::string base = dir.Path(name + extension + blend);
                MakeDir(base + "/gltf");
                MakeDir(base + "/via");
                MakeDir(base + "/direct");
                const std::string gltf = base + "/gltf/" + name + extension;
                // The two commands of the README.
                const Outcome there = RunHost({"convert", source, gltf, "--blend", blend});
                ASSERT_EQ(there.status, 0) << there.out << there.err;
                EXPECT_EQ(there.err, "");
                // No --blend on the way back: whatever the option does has to be in the glTF
                // already, or the result would differ from the direct conversion, which does get
                // it.
                const Outcome back = RunHost({"convert", gltf, base + "/via/" + name + ".5gd"});
                ASSERT_EQ(back.status, 0) << back.out << back.err;
                EXPECT_EQ(back.err, "");
                const Outcome direct = RunHost(
                    {"convert", source, base + "/direct/" + name + ".5gd", "--blend", blend});
                ASSERT_EQ(direct.status, 0) << direct.out << direct.err;

                const auto via = ReadBytes(base + "/via/" + name + ".5gd");
                // Two empty results would compare equal below and pass without proving anything.
                ASSERT_FALSE(via.empty());
                EXPECT_TRUE(via == ReadBytes(base + "/direct/" + name + ".5gd"));
                // The export's lines and the model summary are the same too.
                ASSERT_LE(back.out.size(), direct.out.size());
                // Only the tail is compared, since the direct run may print more before it. With
                // 500 characters from direct and 200 from back, the text from position 300 on must
                // match. The size check above keeps this unsigned subtraction from wrapping.
                EXPECT_EQ(direct.out.substr(direct.out.size() - back.out.size()), back.out);
                // The kept name doesn't mention the blend setting, so only one of the two variants
                // may be handed over under it.
                if (std::string(blend) == "yes")
                    KeepWritten("cli-" + name + extension, ReadBytes(gltf));
            }
        }
    }
}

struct BadInput {
    const char* name;
    const char* file; // written as
    // Gives the whole content of the input file, built from a good conversion of the example: its
    // parsed JSON or its GLB bytes. Both come as const references shared by all rows, so a row
    // copies what it changes. The string may hold zero bytes and must be written by its length.
    std::function<std::string(const Json& gltf, const std::vector<unsigned char>& glb)> make;
    const char* message; // part of the reason
};

std::string Dump(Json json) {
    return json.dump();
}

// Relies on the first primitive of the first mesh having a POSITION. On a const Json, operator[]
// does not create a missing key, so the key has to be there.
size_t PositionAccessor(const Json& g) {
    return g["meshes"][0]["primitives"][0]["attributes"]["POSITION"].get<size_t>();
}

const BadInput kBadInputs[] = {
    {"not JSON", "bad.gltf", [](const Json&, const auto&) { return std::string("hello"); },
     "not valid JSON"},
    {"malformed JSON", "bad.gltf",
     [](const Json&, const auto&) { return std::string("{\"asset\": {\"version\": \"2.0\""); },
     "not valid JSON"},
    {"cut GLB", "bad.glb",
     [](const Json&, const std::vector<unsigned char>& glb) {
         // The first half still starts with the GLB header, whose stated total length is now
         // larger than the file.
         return std::string(glb.begin(), glb.begin() + static_cast<long>(glb.size() / 2));
     },
     "cut short"},
    {"GLB whose binary chunk reaches beyond the file", "bad.glb",
     [](const Json&, const std::vector<unsigned char>& glb) {
         std::string s(glb.begin(), glb.end());
         // A GLB has a 12-byte header, then the JSON chunk: its length at bytes 12 to 15, its type
         // at 16 to 19, its text from 20. The three low bytes are enough below 16 MiB. Bytes 34 12
         // 00 (hex) give 4660, which puts the binary chunk's length at byte 4680.
         const uint32_t jsonLength =
             static_cast<uint32_t>(static_cast<unsigned char>(s[12])) |
             (static_cast<uint32_t>(static_cast<unsigned char>(s[13])) << 8) |
             (static_cast<uint32_t>(static_cast<unsigned char>(s[14])) << 16);
         // Raises the lowest byte of the binary chunk's length by 8 while the file keeps its size.
         // This needs a low byte below 248, since the cast drops a carry.
         s[20 + jsonLength] = static_cast<char>(s[20 + jsonLength] + 8);
         return s;
     },
     "binary chunk reaches beyond"},
    {"accessor beyond its view", "bad.gltf",
     [](const Json& g, const auto&) {
         Json j = g;
         // 100000 positions of three floats take 1.2 MB, far more than the view was made for.
         j["accessors"][PositionAccessor(g)]["count"] = 100000;
         return Dump(j);
     },
     "reaches beyond its bufferView"},
    {"indices beyond the vertex count", "bad.gltf",
     [](const Json& g, const auto&) {
         Json j = g;
         // Fewer vertices still fit in the view, so the accessor itself stays valid and only the
         // indices that name vertex 3 or higher can be refused.
         j["accessors"][PositionAccessor(g)]["count"] = 3;
         return Dump(j);
     },
     "beyond its 3 vertices"},
    {"buffer shorter than its views", "bad.gltf",
     [](const Json& g, const auto&) {
         Json j = g;
         const size_t view = j["accessors"][PositionAccessor(g)]["bufferView"].get<size_t>();
         // The view now starts where the buffer ends, so even its first byte is outside.
         j["bufferViews"][view]["byteOffset"] = j["buffers"][0]["byteLength"];
         return Dump(j);
     },
     "beyond its buffer"},
    {"nothing but lines", "bad.gltf",
     [](const Json& g, const auto&) {
         Json j = g;
         // Mode 1 is LINES in glTF. Every primitive is changed, because the expected message is
         // about a file with no other kind.
         for (Json& mesh : j["meshes"])
             for (Json& primitive : mesh["primitives"])
                 primitive["mode"] = 1;
         return Dump(j);
     },
     "the file's only primitives are LINES in mesh"},
    {"JSON nested deep", "bad.gltf",
     [](const Json& g, const auto&) {
         Json j = g;
         Json deep = Json::array();
         // Each round wraps the value in one more array. Starting from one empty array, 100 rounds
         // give 101 levels, and with the root object and asset around them the file nests 103
         // deep, over the limit of 64.
         for (int i = 0; i < 100; ++i)
             deep = Json::array({deep});
         j["asset"]["extras"] = deep;
         return Dump(j);
     },
     "nested more than 64"},
    {"image outside its buffer", "bad.gltf",
     [](const Json& g, const auto&) {
         Json j = g;
         // The view starts at 1 GiB. No accessor uses it, so only the image added next can lead
         // the reader to it.
         j["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", 1 << 30}, {"byteLength", 4}});
         j["images"] = Json::array(
             {{{"bufferView", j["bufferViews"].size() - 1}, {"mimeType", "image/png"}}});
         return Dump(j);
     },
     "image 0: its bufferView lies outside its buffer"},
    {"node hierarchy with a cycle", "bad.gltf",
     [](const Json& g, const auto&) {
         Json j = g;
         // Node 1 becomes its own child, the shortest cycle there is. The example needs at least
         // two nodes for this.
         j["nodes"][1]["children"] = Json::array({1});
         return Dump(j);
     },
     "not a tree"},
    {"external buffer that is missing", "bad.gltf",
     [](const Json& g, const auto&) {
         Json j = g;
         j["buffers"][0]["uri"] = "missing.bin";
         return Dump(j);
     },
     "missing.bin"},
};

TEST(GltfCli, BadGltfInputGetsAMessageExitTwoAndNoOutput) {
    TempDir dir;
    const std::string example = std::string(GMDC_SOURCE_DIR) + "/examples/sample.5gd";
    // Both conversions must work before the table means anything, since each row that changes a
    // file starts from one of these two.
    ASSERT_EQ(RunHost({"convert", example, dir.Path("good.gltf")}).status, 0);
    ASSERT_EQ(RunHost({"convert", example, dir.Path("good.glb")}).status, 0);
    Json gltf = Json::parse(ReadBytes(dir.Path("good.gltf")));
    gltf["asset"].erase("extras"); // read as another tool's file
    const std::vector<unsigned char> glb = ReadBytes(dir.Path("good.glb"));

    for (const BadInput& c : kBadInputs) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.Path(c.file);
        const std::string text = c.make(gltf, glb);
        WriteBytes(input, std::vector<unsigned char>(text.begin(), text.end()));
        // The output kind must not matter: the input is refused in the same way for a container
        // and for a glTF.
        for (const char* output : {"out.5gd", "out.glb"}) {
            const Outcome o = RunHost({"convert", input, dir.Path(output)});
            EXPECT_EQ(o.status, 2) << o.out << o.err;
            EXPECT_EQ(o.out, "");
            // rfind with position 0 can match only at the start, so this checks that the message
            // begins with the program's name and the input's path. The row's own reason may stand
            // anywhere in the text.
            EXPECT_EQ(o.err.rfind("gmdc-host: cannot read " + input + ": ", 0), 0u) << o.err;
            EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
            // All rows share the two output names, so a file left behind by one row would fail the
            // later ones as well.
            EXPECT_FALSE(Exists(dir.Path(output)));
        }
    }
}

TEST(GltfCli, ExitStatusesKeepTheirMeaning) {
    TempDir dir;
    // A glTF whose scene holds no mesh reads as an empty model: no output
    // file, exit 1 with a message (the exporter's own for a container).
    const std::string empty = dir.Path("empty.gltf");
    // The scene lists no nodes, so the file is well formed and is read without error. That is why
    // the status is 1 and not the 2 of a bad file.
    const std::string text = "{\"asset\":{\"version\":\"2.0\"},\"scenes\":[{}],\"scene\":0}";
    WriteBytes(empty, std::vector<unsigned char>(text.begin(), text.end()));
    for (const char* output : {"out.5gd", "out.glb"}) {
        SCOPED_TRACE(output);
        const Outcome refused = RunHost({"convert", empty, dir.Path(output)});
        EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
        EXPECT_NE(refused.err.find("holds no mesh: no output file was written"), std::string::npos)
            << refused.err;
        EXPECT_FALSE(Exists(dir.Path(output)));
    }
    EXPECT_NE(RunHost({"convert", empty, dir.Path("out.5gd")}).out.find("The model is empty!"),
              std::string::npos);

    // Beyond the container's limits: the exporter refuses, as it refuses a
    // model of the host.
    {
        ModelPtr model = NewModel();
        testing_support::GeneratorOptions options;
        options.standardSkeleton = false;
        testing_support::GenerateModel(model.get(), 2, options);
        // Adds bones up to 201, one more than the 200 the expected message allows. AddBone gives
        // the index under which the new bone is then fetched.
        while (msModel_GetBoneCount(model.get()) < 201) {
            msBone* bone = msModel_GetBoneAt(model.get(), msModel_AddBone(model.get()));
            msBone_SetComment(bone, "ImpQuatDat: 0 0 0 1 0 0 0\r\n");
        }
        // The input is written straight from the model in memory, so no container with too many
        // bones is needed to start from.
        const gmdc_host::Result<std::vector<unsigned char>> bytes =
            gmdc_gltf::WriteGltfBytes(model.get(), true);
        ASSERT_TRUE(bytes.ok()) << bytes.message();
        WriteBytes(dir.Path("bones.glb"), bytes.value());
        const Outcome tooMany = RunHost({"convert", dir.Path("bones.glb"), dir.Path("bones.5gd")});
        // Reading the file works and the export refuses it, so the status is 1 and the reason is
        // looked for in the standard output, not in the error output.
        EXPECT_EQ(tooMany.status, 1) << tooMany.out << tooMany.err;
        EXPECT_NE(tooMany.out.find("more than 200"), std::string::npos) << tooMany.out;
        EXPECT_FALSE(Exists(dir.Path("bones.5gd")));
    }

    // A container the importer refuses writes no glTF.
    const std::string junk = dir.Path("junk.5gd");
    // A hundred equal bytes are no container. The status is 1 here, while an unreadable glTF gives
    // 2.
    WriteBytes(junk, std::vector<unsigned char>(100, 0x41));
    const Outcome failed = RunHost({"convert", junk, dir.Path("out.glb")});
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    EXPECT_FALSE(Exists(dir.Path("out.glb")));

    // glTF to glTF goes through the model.
    const std::string example = std::string(GMDC_SOURCE_DIR) + "/examples/sample.5gd";
    ASSERT_EQ(RunHost({"convert", example, dir.Path("a.glb")}).status, 0);
    // The JSON form can't be compared with the GLB byte for byte, so a second conversion leads
    // back to a GLB, which must equal the first.
    const Outcome copy = RunHost({"convert", dir.Path("a.glb"), dir.Path("b.gltf")});
    EXPECT_EQ(copy.status, 0) << copy.err;
    EXPECT_EQ(copy.err, "");
    ASSERT_EQ(RunHost({"convert", dir.Path("b.gltf"), dir.Path("c.glb")}).status, 0);
    EXPECT_TRUE(ReadBytes(dir.Path("a.glb")) == ReadBytes(dir.Path("c.glb")));

    // A folder that does not exist is refused before anything runs.
    const Outcome missing = RunHost({"convert", dir.Path("a.glb"), dir.Path("no/out.5gd")});
    EXPECT_EQ(missing.status, 2);
    // The whole text is compared, with the system's wording for the error, so no other line may
    // appear beside it.
    EXPECT_EQ(missing.err, "gmdc-host: cannot write " + dir.Path("no/out.5gd") +
                               ": No such file or directory\n");

    // So is a folder as the container output, as a folder as the glTF output.
    ASSERT_EQ(mkdir(dir.Path("dir.5gd").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.Path("dir.glb").c_str(), 0755), 0);
    for (const char* output : {"dir.5gd", "dir.glb"}) {
        const Outcome folder = RunHost({"convert", dir.Path("a.glb"), dir.Path(output)});
        EXPECT_EQ(folder.status, 2);
        EXPECT_EQ(folder.out, "");
        EXPECT_EQ(folder.err, "gmdc-host: cannot write " + dir.Path(output) + ": Is a directory\n");
    }
}

} // namespace
