// gmdc-host list and check run as a user runs them, on fixture packages: the
// listing's lines and JSON, and each check warning from a fixture that should
// raise it (and none on an unedited object).
#include "name_hash.h"
#include "package_builder.h"
#include "scenegraph_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace gmdc_package;
using namespace gmdc_fixtures;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Resources = std::vector<std::pair<ResourceKey, Bytes>>;

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes PackageBytes(const Resources& resources, bool wide = true) {
    PackageBuilder builder(wide);
    for (const auto& r : resources) {
        ResourceKey key = r.first;
        if (!wide) {
            key.resource = 0;
        }
        builder.Add(key, r.second);
    }
    return builder.Build();
}

Resources Only(const ObjectResources& object, std::vector<uint32_t> types) {
    Resources out;
    for (const auto& r : object.resources) {
        for (uint32_t t : types) {
            if (r.first.type == t) {
                out.push_back(r);
            }
        }
    }
    return out;
}

class SceneCommands : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/gmdc-scenegraph-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const fs::path p = fs::path(dir_) / name;
        fs::create_directories(p.parent_path());
        EXPECT_TRUE(WriteBytes(p.string(), bytes));
        return p.string();
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    Outcome Run(const Args& args) const {
        std::string command = Quote(GMDC_HOST);
        for (const std::string& arg : args) {
            command += " " + Quote(arg);
        }
        command += " 2>" + Quote(dir_ + ".stderr");
        Outcome outcome;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return outcome;
        }
        char chunk[4096];
        size_t n = 0;
        while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
            outcome.out.append(chunk, n);
        }
        const int status = pclose(pipe);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.err = ReadText(dir_ + ".stderr");
        std::remove((dir_ + ".stderr").c_str());
        return outcome;
    }

    std::string dir_;
};

TEST_F(SceneCommands, ListPrintsEveryMeshWithItsLookAndTheOtherResources) {
    const ObjectResources object = ObjectPackage({});
    const std::string mesh = Write(
        "chair.package", PackageBytes(Only(object, {kTypeGmdc, kTypeGmnd, kTypeShpe, kTypeCres})));
    const std::string looks = Write("downloads/chair_looks.package",
                                    PackageBytes(Only(object, {kTypeTxmt, kTypeTxtr, kTypeLifo})));
    const Outcome o = Run({"list", mesh, "--search", Path("downloads"), "--json", Path("l.json")});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(
        o.out, mesh +
                   ": 1 mesh\n"
                   "mesh chair_tslocator_gmdc  key 1C050000:" +
                   [&] {
                       char buf[16];
                       std::snprintf(buf, sizeof buf, "%08X", object.gmdc.instance);
                       return std::string(buf);
                   }() +
                   "  groups 2  vertices 8  triangles 4  joints 2\n"
                   "  group seat: material chair_seat_txmt, texture chair_seat_txtr (4x4, "
                   "format 1)\n"
                   "  group legs: material chair_legs_txmt, texture chair_legs_txtr (4x4, "
                   "format 1)\n"
                   "  scene chair_cres: root_trans, joint0_trans (joint 0), joint1_trans "
                   "(joint 1)\n"
                   "other resources: CRES 1, GMND 1, SHPE 1\n");
    const nlohmann::json doc = nlohmann::json::parse(ReadText(Path("l.json")));
    const nlohmann::json& m = doc["packages"][0]["meshes"][0];
    EXPECT_EQ(m["name"], "chair_tslocator_gmdc");
    EXPECT_EQ(m["groups"][1]["texture"], "chair_legs_txtr");
    EXPECT_EQ(m["groups"][1]["vertices"], 4);
    EXPECT_EQ(m["sceneJoints"][2]["parent"], 0);
    EXPECT_EQ(doc["packages"][0]["otherResources"]["SHPE"], 1);

    // without the search path: what is missing, and where it was looked for
    const Outcome bare = Run({"list", mesh});
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_NE(bare.out.find("  group seat:\n    missing material: no TXMT chair_seat_txmt in "
                            "groups 0x1C050000, 0x1C0532FA of 1 package\n"),
              std::string::npos)
        << bare.out;
}

TEST_F(SceneCommands, ListNamesBodyMeshesDamageAndUnreadablePackages) {
    ObjectSpec body;
    body.name = "afbodydress";
    body.joints = 65;
    body.scene = false;
    Resources resources = ObjectPackage(body).resources;
    const ObjectResources chair = ObjectPackage({});
    Bytes damaged = chair.resources[0].second;
    damaged.resize(150); // the name survives, the sections do not
    resources.emplace_back(chair.gmdc, damaged);
    const std::string path = Write("mixed.package", PackageBytes(resources));
    const std::string junk = Write("junk.package", Bytes{'n', 'o', 'p', 'e'});
    const Outcome o = Run({"list", path, junk});
    EXPECT_EQ(o.status, 2) << o.out; // the unreadable package is an input error
    EXPECT_NE(o.err.find("junk.package"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("joints 65\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("  body mesh (the 65-joint skeleton)"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("mesh chair_tslocator_gmdc  key 1C050000:"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("damaged: "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(path + ": 2 meshes\n"), std::string::npos) << o.out;
}

} // namespace
