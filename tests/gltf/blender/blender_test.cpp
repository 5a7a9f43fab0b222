// Containers that went through Blender (run-blender.sh made the files) come
// back as the direct container -> container conversion gives them:
// - exported with extras: the same meshes in the same order with the same
//   names, comments and flags, the same bone records and joint order, every
//   vertex bound to the same bones with the same weights, the same morphs;
//   geometry within Blender's precision (kPosition, kNormal, kTexCoord);
// - exported by default (imported with the bone heuristic "BLENDER"): the
//   game's joint order with the joints' frames within kFrame, every vertex
//   bound to the same bones (weights within one percent), the same morph
//   names; meshes are matched by name, Blender's ".001" of a repeated name
//   left out;
// - edited in Blender (vertices moved, a shape key added): the edit arrives.
#include "gltf_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

using namespace gltf_test;
using Json = nlohmann::json;

namespace {

// Blender keeps positions as single floats through its z-up axes (an exact
// permutation) and normals as re-encoded custom split normals; texture
// coordinates go through v -> 1 - v and back.
constexpr double kPosition = 1e-5;
constexpr double kNormal = 2e-3;
constexpr double kTexCoord = 1e-5;
// Joint frames (the quaternion and translation of a bone's ImpQuatDat:)
// through Blender's bones with the heuristic "BLENDER".
constexpr double kFrame = 1e-4;

const char* const kFiles[] = {"sample", "body", "repeated", "shared"};

std::string Folder() {
    return GMDC_BLENDER_DIR;
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Why the Blender stage made no files ("" when it did).
std::string SkipReason() {
    const std::vector<unsigned char> text = ReadBytes(Folder() + "/skipped");
    return std::string(text.begin(), text.end());
}

#define SKIP_WITHOUT_BLENDER()                                                                     \
    do {                                                                                           \
        const std::string reason = SkipReason();                                                   \
        if (!reason.empty())                                                                       \
            GTEST_SKIP() << reason;                                                                \
    } while (0)

// A container read back with the real importer, as model JSON, with the
// texts of its message boxes (a name longer than the host keeps is one).
Json ImportJson(const std::string& container, std::vector<std::string>* messages) {
    ModelPtr model = NewModel();
    EXPECT_EQ(ImportContainer(container, model.get(), messages), 0) << container;
    return Json::parse(ModelJsonText(model.get()));
}

// IN converted by gmdc-host into a container beside it, read back.
// (Into a folder of this process's own: tests run in parallel.)
Json Converted(const std::string& in, const std::string& tag, std::string* err = nullptr,
               std::vector<std::string>* messages = nullptr) {
    static const TempDir dir;
    const std::string out = dir.Path(in.substr(in.rfind('/') + 1) + "." + tag + ".5gd");
    const Outcome outcome = RunHost({"convert", in, out});
    EXPECT_EQ(outcome.status, 0) << in << ":\n" << outcome.out << outcome.err;
    if (err != nullptr)
        *err = outcome.err;
    if (outcome.status != 0 || !Exists(out))
        return Json::object();
    std::vector<std::string> ignored;
    return ImportJson(out, messages != nullptr ? messages : &ignored);
}

Json Direct(const std::string& name, std::vector<std::string>* messages = nullptr) {
    return Converted(Folder() + "/" + name + ".5gd", "direct", nullptr, messages);
}

Json ThroughBlender(const std::string& name, const std::string& kind, std::string* err = nullptr,
                    std::vector<std::string>* messages = nullptr) {
    const std::string glb = Folder() + "/" + name + "." + kind + ".glb";
    EXPECT_TRUE(Exists(glb)) << glb;
    return Converted(glb, "back", err, messages);
}

// Compares two JSON values, numbers under the key they sit in within that
// key's tolerance (0 for others), and lists at most a few differences.
class Diff {
  public:
    explicit Diff(std::map<std::string, double> tolerance) : tolerance_(std::move(tolerance)) {}
    void Compare(const Json& a, const Json& b, const std::string& path, double tol = 0) {
        if (a.is_number() && b.is_number()) {
            const double x = a.get<double>(), y = b.get<double>();
            if (!(std::fabs(x - y) <= tol) && !(std::isnan(x) && std::isnan(y)))
                Add(path, a.dump() + " vs " + b.dump());
            return;
        }
        if (a.type() != b.type()) {
            Add(path, a.dump().substr(0, 80) + " vs " + b.dump().substr(0, 80));
            return;
        }
        if (a.is_array()) {
            if (a.size() != b.size())
                Add(path, std::to_string(a.size()) + " items vs " + std::to_string(b.size()));
            for (size_t i = 0; i < a.size() && i < b.size(); ++i)
                Compare(a[i], b[i], path + "[" + std::to_string(i) + "]", tol);
            return;
        }
        if (a.is_object()) {
            for (auto it = a.begin(); it != a.end(); ++it) {
                if (!b.contains(it.key())) {
                    Add(path + "." + it.key(), "missing");
                    continue;
                }
                const auto t = tolerance_.find(it.key());
                Compare(it.value(), b[it.key()], path + "." + it.key(),
                        t == tolerance_.end() ? tol : t->second);
            }
            return;
        }
        if (a != b)
            Add(path, a.dump().substr(0, 120) + " vs " + b.dump().substr(0, 120));
    }
    std::string Text() const { return text_.str(); }
    int Count() const { return count_; }

  private:
    void Add(const std::string& path, const std::string& what) {
        if (++count_ <= 12)
            text_ << "  " << path << ": " << what << "\n";
    }
    std::map<std::string, double> tolerance_;
    std::ostringstream text_;
    int count_ = 0;
};

const std::map<std::string, double> kGeometry = {
    {"position", kPosition}, {"normals", kNormal}, {"texCoords", kTexCoord}};

std::string MeshLabel(const Json& mesh) {
    return mesh.value("name", std::string("?"));
}

// The name without Blender's ".NNN" for a repeated name.
std::string WithoutCopySuffix(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4)
        return name;
    for (size_t i = dot + 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return name;
    return name.substr(0, dot);
}

// The numbers after "ImpQuatDat:" (empty without).
std::vector<double> FrameNumbers(const std::string& comment) {
    std::vector<double> numbers;
    const size_t at = comment.find("ImpQuatDat:");
    if (at == std::string::npos)
        return numbers;
    std::istringstream in(comment.substr(at + 11));
    in.imbue(std::locale::classic());
    double x = 0;
    while (numbers.size() < 7 && in >> x)
        numbers.push_back(x);
    return numbers;
}

// A vertex's binding: bone -> percent, the slots with a weight.
std::map<int, int> Binding(const Json& vertex) {
    std::map<int, int> binding;
    for (size_t s = 0; s < 3; ++s) {
        const int bone = vertex["boneIndices"][s].get<int>();
        const int weight = vertex["boneWeights"][s].get<int>();
        if (bone >= 0 && weight > 0)
            binding[bone] += weight;
    }
    return binding;
}

std::string BindingText(const std::map<int, int>& binding) {
    std::string s;
    for (const auto& [bone, weight] : binding)
        s += std::to_string(bone) + ":" + std::to_string(weight) + " ";
    return s.empty() ? "none" : s;
}

bool SameBinding(const std::map<int, int>& a, const std::map<int, int>& b, int slack) {
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || std::abs(i->second - j->second) > slack)
            return false;
    return true;
}

// The morph names (text after "MorphNames: ") of the morph meshes of a base
// mesh, found by the base's MorphRefNum:, in model order.
std::vector<std::string> MorphNamesOf(const Json& model, const Json& base) {
    std::vector<std::string> names;
    const std::string comment = base["comment"].get<std::string>();
    const size_t at = comment.find("MorphRefNum: ");
    if (at == std::string::npos)
        return names;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "~%02dMORPHMOD.", std::atoi(comment.c_str() + at + 13));
    for (const Json& mesh : model["meshes"]) {
        const std::string name = mesh["name"].get<std::string>();
        if (name.rfind(prefix, 0) != 0)
            continue;
        std::string c = mesh["comment"].get<std::string>();
        const size_t m = c.find("MorphNames: ");
        names.push_back(m == std::string::npos ? "" : c.substr(m + 12, c.find('\r', m) - m - 12));
    }
    return names;
}

bool IsMorph(const Json& mesh) {
    return mesh["name"].get<std::string>().rfind("~", 0) == 0;
}

// A mesh with each vertex's slots as its binding (bone -> percent): Blender
// writes a vertex's joints heaviest first, so the slot order (and the vertex
// bone index, the first slot's bone) is Blender's. A morph mesh without its
// normals: Blender recomputes shape-key normals from the key's shape.
Json Comparable(const Json& mesh) {
    Json out = mesh;
    for (Json& v : out["vertices"]) {
        Json binding = Json::array();
        for (const auto& [bone, weight] : Binding(v))
            binding.push_back(Json::array({bone, weight}));
        v.erase("boneIndex");
        v.erase("boneIndices");
        v.erase("boneWeights");
        v["binding"] = binding;
    }
    if (IsMorph(mesh))
        for (Json& t : out["triangles"])
            t.erase("normals");
    return out;
}

class BlenderRoundTrip : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { SKIP_WITHOUT_BLENDER(); }
};

// Exported with extras: everything but the geometry's last bits as the direct
// conversion, mesh by mesh in the same order, and the bone records exact.
TEST_P(BlenderRoundTrip, WithExtrasComesBackAsTheDirectConversion) {
    const std::string name = GetParam();
    std::vector<std::string> directMessages, backMessages;
    const Json direct = Direct(name, &directMessages);
    std::string err;
    const Json back = ThroughBlender(name, "extras", &err, &backMessages);
    ASSERT_TRUE(back.contains("meshes")) << err;
    // The importer says the same of both containers (long names, say).
    EXPECT_EQ(backMessages, directMessages);
    Diff bones({});
    bones.Compare(direct["bones"], back["bones"], "bones");
    EXPECT_EQ(bones.Count(), 0) << "bone records differ:\n" << bones.Text();
    ASSERT_EQ(back["meshes"].size(), direct["meshes"].size());
    for (size_t m = 0; m < direct["meshes"].size(); ++m) {
        Diff diff(kGeometry);
        diff.Compare(Comparable(direct["meshes"][m]), Comparable(back["meshes"][m]),
                     "meshes[" + std::to_string(m) + "]");
        EXPECT_EQ(diff.Count(), 0)
            << MeshLabel(direct["meshes"][m]) << " differs (" << diff.Count() << " values):\n"
            << diff.Text();
    }
    // No warning that records were missing: every element kept its own.
    EXPECT_EQ(err.find("gmdc-host record"), std::string::npos) << err;
}

// The default export (no extras): the game's joint order, the same bindings
// and morph names; meshes matched by name.
TEST_P(BlenderRoundTrip, DefaultExportKeepsJointsBindingsAndMorphNames) {
    const std::string name = GetParam();
    const Json direct = Direct(name);
    const Json back = ThroughBlender(name, "default");
    ASSERT_TRUE(back.contains("meshes"));

    ASSERT_EQ(back["bones"].size(), direct["bones"].size());
    for (size_t b = 0; b < direct["bones"].size(); ++b) {
        const Json& want = direct["bones"][b];
        const Json& got = back["bones"][b];
        SCOPED_TRACE("bone " + std::to_string(b) + " " + want["name"].get<std::string>());
        EXPECT_EQ(got["name"], want["name"]);
        Diff position({});
        position.Compare(want["position"], got["position"], "position", kFrame);
        EXPECT_EQ(position.Count(), 0) << position.Text();
        const std::vector<double> q = FrameNumbers(want["comment"].get<std::string>());
        const std::vector<double> r = FrameNumbers(got["comment"].get<std::string>());
        ASSERT_EQ(r.size(), q.size()) << got["comment"];
        // q and -q are the same rotation.
        double same = 0, flipped = 0, t = 0;
        for (size_t i = 0; i < 4; ++i) {
            same = std::max(same, std::fabs(q[i] - r[i]));
            flipped = std::max(flipped, std::fabs(q[i] + r[i]));
        }
        for (size_t i = 4; i < q.size(); ++i)
            t = std::max(t, std::fabs(q[i] - r[i]));
        EXPECT_LE(std::min(same, flipped), kFrame) << got["comment"];
        EXPECT_LE(t, kFrame) << got["comment"];
    }

    // Without extras Blender's unused vertices and zero-area triangles are
    // gone for good: those groups are not compared vertex by vertex.
    if (name == "shared")
        return;
    // Direct meshes by name (Blender's copy suffix left out), in order.
    std::map<std::string, std::vector<const Json*>> unmatched;
    for (const Json& mesh : direct["meshes"])
        if (!IsMorph(mesh))
            unmatched[mesh["name"].get<std::string>()].push_back(&mesh);
    size_t bases = 0;
    for (const Json& mesh : back["meshes"]) {
        if (IsMorph(mesh))
            continue;
        ++bases;
        const std::string label = mesh["name"].get<std::string>();
        std::vector<const Json*>& candidates = unmatched[WithoutCopySuffix(label)];
        ASSERT_FALSE(candidates.empty()) << "no group " << label << " in the direct conversion";
        const Json& want = *candidates.front();
        candidates.erase(candidates.begin());
        SCOPED_TRACE("group " + label);
        ASSERT_EQ(mesh["vertices"].size(), want["vertices"].size());
        int other = 0;
        std::string first;
        for (size_t v = 0; v < want["vertices"].size(); ++v) {
            const std::map<int, int> a = Binding(want["vertices"][v]);
            const std::map<int, int> b = Binding(mesh["vertices"][v]);
            if (!SameBinding(a, b, 1) && other++ == 0)
                first =
                    "vertex " + std::to_string(v) + ": " + BindingText(a) + "vs " + BindingText(b);
        }
        EXPECT_EQ(other, 0) << other << " vertices bound otherwise, first " << first;
        Diff geometry(kGeometry);
        for (size_t v = 0; v < want["vertices"].size(); ++v)
            geometry.Compare(want["vertices"][v]["position"], mesh["vertices"][v]["position"],
                             "vertices[" + std::to_string(v) + "].position", kPosition);
        ASSERT_EQ(mesh["triangles"].size(), want["triangles"].size());
        for (size_t t = 0; t < want["triangles"].size(); ++t)
            for (const char* key : {"vertices", "normals", "texCoords"})
                geometry.Compare(want["triangles"][t][key], mesh["triangles"][t][key],
                                 "triangles[" + std::to_string(t) + "]." + key,
                                 kGeometry.count(key) ? kGeometry.at(key) : 0);
        EXPECT_EQ(geometry.Count(), 0) << "geometry differs:\n" << geometry.Text();
        EXPECT_EQ(MorphNamesOf(back, mesh), MorphNamesOf(direct, want));
    }
    EXPECT_EQ(bases,
              static_cast<size_t>(std::count_if(direct["meshes"].begin(), direct["meshes"].end(),
                                                [](const Json& m) { return !IsMorph(m); })));
}

INSTANTIATE_TEST_SUITE_P(Files, BlenderRoundTrip, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

// Blender drops the vertices no triangle uses and the triangle of no area,
// and renumbers the rest: with extras the container holds the very model of
// the direct conversion, every float to the bit, vertex order, unused
// vertices, the 25/25/25/25 vertex and the unbound plane included.
TEST(BlenderRenumbered, UnusedVerticesAndZeroAreaTrianglesComeBackToTheBit) {
    SKIP_WITHOUT_BLENDER();
    const Json direct = Direct("shared");
    std::string err;
    const Json back = ThroughBlender("shared", "extras", &err);
    ASSERT_TRUE(back.contains("meshes")) << err;
    ASSERT_EQ(back["meshes"].size(), direct["meshes"].size());
    for (size_t m = 0; m < direct["meshes"].size(); ++m) {
        const std::string want = direct["meshes"][m].dump(), got = back["meshes"][m].dump();
        EXPECT_EQ(want, got) << MeshLabel(direct["meshes"][m]) << ": "
                             << testing_support::FirstDifference(want, got);
    }
    EXPECT_EQ(err.find("were changed"), std::string::npos) << err;
}

// Moved vertices and a new shape key made in Blender arrive in the container;
// the other groups stay as they were.
TEST(BlenderEdit, MovedVerticesAndANewShapeKeyArrive) {
    SKIP_WITHOUT_BLENDER();
    const Json direct = Direct("body");
    const Json back = ThroughBlender("body", "edited");
    ASSERT_TRUE(back.contains("meshes"));
    const Json* before = nullptr;
    const Json* after = nullptr;
    for (const Json& mesh : direct["meshes"])
        if (mesh["name"] == "torso")
            before = &mesh;
    for (const Json& mesh : back["meshes"])
        if (mesh["name"] == "torso")
            after = &mesh;
    ASSERT_TRUE(before != nullptr && after != nullptr);

    // Every torso vertex moved by +0.1 in x, bound as before.
    ASSERT_EQ((*after)["vertices"].size(), (*before)["vertices"].size());
    Json moved = (*before)["vertices"];
    for (Json& v : moved)
        v["position"][0] = v["position"][0].get<double>() + 0.1;
    Diff vertices(kGeometry);
    vertices.Compare(moved, (*after)["vertices"], "torso.vertices");
    EXPECT_EQ(vertices.Count(), 0) << vertices.Text();
    // Its comment keeps its lines and gains the morph's reference.
    const std::string comment = (*after)["comment"].get<std::string>();
    EXPECT_EQ(comment.find("ModelName: torso\r\nOpacity: -1\r\nNumSkinWgts: 3\r\n"), 0u) << comment;
    EXPECT_NE(comment.find("MorphRefNum: "), std::string::npos) << comment;

    // The shape key: a morph of torso named as in Blender, its top rings
    // lifted by 0.03, every other vertex where the edited torso has it.
    ASSERT_EQ(MorphNamesOf(back, *after), std::vector<std::string>{"wink torso_wink"});
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "~%02dMORPHMOD.0",
                  std::atoi(comment.c_str() + comment.find("MorphRefNum: ") + 13));
    const Json* morph = nullptr;
    for (const Json& mesh : back["meshes"])
        if (mesh["name"] == prefix)
            morph = &mesh;
    ASSERT_NE(morph, nullptr) << prefix;
    ASSERT_EQ((*morph)["vertices"].size(), (*after)["vertices"].size());
    int lifted = 0;
    for (size_t v = 0; v < moved.size(); ++v) {
        const Json& base = (*after)["vertices"][v]["position"];
        const Json& key = (*morph)["vertices"][v]["position"];
        const double dy = base[1].get<double>() > 1.35 ? 0.03 : 0.0;
        lifted += dy > 0;
        EXPECT_NEAR(key[0].get<double>(), base[0].get<double>(), kPosition) << "vertex " << v;
        EXPECT_NEAR(key[1].get<double>(), base[1].get<double>() + dy, kPosition) << "vertex " << v;
        EXPECT_NEAR(key[2].get<double>(), base[2].get<double>(), kPosition) << "vertex " << v;
    }
    EXPECT_GT(lifted, 0);
}

// The edited file's groups beside the direct conversion's: every group but
// the one named the same, in the same place; *want and *got that group's two
// versions, with as many vertices (null where the files do not match so far).
void OnlyOneGroupDiffers(const Json& direct, const Json& back, const std::string& name,
                         const Json** want, const Json** got) {
    *want = *got = nullptr;
    ASSERT_TRUE(back.contains("meshes"));
    ASSERT_EQ(back["meshes"].size(), direct["meshes"].size());
    for (size_t m = 0; m < direct["meshes"].size(); ++m) {
        const Json& a = direct["meshes"][m];
        const Json& b = back["meshes"][m];
        ASSERT_EQ(b["name"], a["name"]);
        if (a["name"] != name) {
            EXPECT_EQ(b, a) << a["name"];
            continue;
        }
        ASSERT_EQ(b["vertices"].size(), a["vertices"].size());
        *want = &a;
        *got = &b;
    }
    ASSERT_NE(*want, nullptr) << "no " << name;
}

// An edit of part of a mesh: the vertices it moved arrive moved, every other
// vertex of the mesh (position, bones, weights) and every corner of a triangle
// away from the edit (normals, texture coordinates) stays bit for bit what the
// direct conversion gives, and so do the other groups. In the file whose
// group Blender renumbers (it drops the unused vertices and the triangle of
// no area, and numbers the rest its own way) the dropped ones come back too.
struct PartEdit {
    const char* file;
    const char* group;
    double top, below; // the edit moved the group's vertices between these heights
};

void PrintTo(const PartEdit& edit, std::ostream* out) {
    *out << edit.file << " " << edit.group;
}

class BlenderPartEdit : public testing::TestWithParam<PartEdit> {};

TEST_P(BlenderPartEdit, LeavesTheUntouchedVerticesToTheBit) {
    SKIP_WITHOUT_BLENDER();
    const PartEdit& edit = GetParam();
    const Json direct = Direct(edit.file);
    const Json back = ThroughBlender(edit.file, "part");
    const Json* group = nullptr;
    const Json* edited = nullptr;
    ASSERT_NO_FATAL_FAILURE(OnlyOneGroupDiffers(direct, back, edit.group, &group, &edited));
    const Json& want = *group;
    const Json& got = *edited;
    size_t moved = 0, kept = 0, keptCorners = 0;
    std::vector<bool> touched(want["vertices"].size(), false);
    for (size_t v = 0; v < want["vertices"].size(); ++v) {
        const Json& a = want["vertices"][v];
        const Json& b = got["vertices"][v];
        const double height = a["position"][1].get<double>();
        touched[v] = height > edit.top && height < edit.below;
        if (touched[v]) {
            ++moved;
            EXPECT_NEAR(b["position"][0].get<double>(), a["position"][0].get<double>() + 0.1,
                        kPosition)
                << "vertex " << v;
            continue;
        }
        ++kept;
        EXPECT_EQ(b, a) << "vertex " << v;
    }
    // Blender keeps custom normals relative to the faces around them, so
    // moving vertices turns the normals of their neighbours in the file:
    // corners of triangles beside a moved vertex are left out.
    ASSERT_EQ(got["triangles"].size(), want["triangles"].size());
    std::vector<bool> near = touched;
    for (const Json& a : want["triangles"]) {
        bool any = false;
        for (const Json& v : a["vertices"])
            any = any || touched[v.get<size_t>()];
        for (const Json& v : a["vertices"])
            near[v.get<size_t>()] = near[v.get<size_t>()] || any;
    }
    for (size_t t = 0; t < want["triangles"].size(); ++t) {
        const Json& a = want["triangles"][t];
        bool untouched = true;
        for (const Json& v : a["vertices"])
            untouched = untouched && !near[v.get<size_t>()];
        if (!untouched)
            continue;
        ++keptCorners;
        EXPECT_EQ(got["triangles"][t], a) << "triangle " << t;
    }
    EXPECT_GT(moved, 0u);
    EXPECT_GT(kept, 0u);
    EXPECT_GT(keptCorners, 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, BlenderPartEdit,
                         testing::Values(PartEdit{"body", "torso", 1.35, 10.0},
                                         PartEdit{"shared", "body", 0.45, 1.0}),
                         [](const testing::TestParamInfo<PartEdit>& param) {
                             return std::string(param.param.file);
                         });

// The groups not edited stay where and as they were (their morphs included):
// one shape key more does not move the others, although Blender writes its
// scene in alphabetical order.
TEST(BlenderEdit, ANewShapeKeyLeavesTheOtherGroupsInPlace) {
    SKIP_WITHOUT_BLENDER();
    const Json direct = Direct("body");
    const Json back = ThroughBlender("body", "edited");
    ASSERT_TRUE(back.contains("meshes"));
    auto bases = [](const Json& model) {
        std::vector<std::string> names;
        for (const Json& mesh : model["meshes"])
            if (!IsMorph(mesh))
                names.push_back(mesh["name"].get<std::string>());
        return names;
    };
    EXPECT_EQ(bases(back), bases(direct));
    for (const Json& want : direct["meshes"]) {
        if (want["name"] == "torso")
            continue;
        const Json* got = nullptr;
        for (const Json& mesh : back["meshes"])
            if (mesh["name"] == want["name"])
                got = &mesh;
        ASSERT_NE(got, nullptr) << "no group " << want["name"];
        Diff diff(kGeometry);
        diff.Compare(Comparable(want), Comparable(*got), want["name"].get<std::string>());
        EXPECT_EQ(diff.Count(), 0) << diff.Text();
    }
}

// A duplicated object carries its original's custom properties, so two nodes
// claim one record: the original is restored from it, the copy comes as a
// new group after every recorded one (its shape keys as its own morph
// meshes), its vertices where it was moved to, and the container converts.
TEST(BlenderEdit, ADuplicatedObjectIsANewGroupBesideTheRestoredOriginal) {
    SKIP_WITHOUT_BLENDER();
    const Json direct = Direct("body");
    std::string err;
    const Json back = ThroughBlender("body", "duplicated", &err);
    ASSERT_TRUE(back.contains("meshes"));
    const size_t recorded = direct["meshes"].size();
    ASSERT_GT(back["meshes"].size(), recorded);
    for (size_t m = 0; m < recorded; ++m)
        EXPECT_EQ(back["meshes"][m], direct["meshes"][m]) << direct["meshes"][m]["name"];
    const Json* torso = nullptr;
    for (const Json& mesh : direct["meshes"])
        if (mesh["name"] == "torso")
            torso = &mesh;
    ASSERT_NE(torso, nullptr);
    const Json& copy = back["meshes"][recorded];
    EXPECT_FALSE(IsMorph(copy));
    ASSERT_EQ(copy["triangles"].size(), (*torso)["triangles"].size());
    // Each triangle of the copy is the torso's moved by +0.5 along x (a tool
    // may renumber its vertices, so corners are compared by position).
    size_t compared = 0;
    for (size_t t = 0; t < copy["triangles"].size(); ++t) {
        for (size_t c = 0; c < 3; ++c) {
            const Json& a =
                (*torso)["vertices"][(*torso)["triangles"][t]["vertices"][c].get<size_t>()];
            const Json& b = copy["vertices"][copy["triangles"][t]["vertices"][c].get<size_t>()];
            EXPECT_NEAR(b["position"][0].get<double>(), a["position"][0].get<double>() + 0.5,
                        kPosition);
            EXPECT_NEAR(b["position"][1].get<double>(), a["position"][1].get<double>(), kPosition);
            EXPECT_NEAR(b["position"][2].get<double>(), a["position"][2].get<double>(), kPosition);
            ++compared;
        }
    }
    EXPECT_GT(compared, 0u);
}

// A weight edit well above the tolerance: the vertices whose weights were
// changed come back with the new weights (their positions to the bit), every
// other vertex and every other group as in the direct conversion.
TEST(BlenderEdit, AWeightEditArrivesAndLeavesTheOtherVerticesToTheBit) {
    SKIP_WITHOUT_BLENDER();
    const Json direct = Direct("body");
    const Json back = ThroughBlender("body", "reweighted");
    const Json* want = nullptr;
    const Json* got = nullptr;
    ASSERT_NO_FATAL_FAILURE(OnlyOneGroupDiffers(direct, back, "torso", &want, &got));
    size_t reweighted = 0, kept = 0;
    for (size_t v = 0; v < (*want)["vertices"].size(); ++v) {
        const Json& a = (*want)["vertices"][v];
        const Json& b = (*got)["vertices"][v];
        if (a["position"][1].get<double>() > 1.35 && Binding(a).size() >= 2) {
            ++reweighted;
            EXPECT_EQ(b["position"], a["position"]) << "vertex " << v;
            EXPECT_NE(Binding(b), Binding(a)) << "vertex " << v;
            continue;
        }
        ++kept;
        EXPECT_EQ(b, a) << "vertex " << v;
    }
    EXPECT_GT(reweighted, 0u);
    EXPECT_GT(kept, 0u);
}

} // namespace
