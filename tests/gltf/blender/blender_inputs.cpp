// blender_inputs DIR: writes the containers the Blender round trips start
// from, each made by the real exporter from a host model:
//   sample.5gd    the shipped example;
//   body.5gd      a body-like object on the game's 65 joints (copied from the
//                 example): tubes with unit normals and a texture seam, every
//                 vertex of "torso" on three bones, and a head with three morphs;
//   repeated.5gd  an object with repeated group names ("drawer" twice) and two
//                 shadow groups (groups bound to no bone, both "shadow");
//   shared.5gd    a rigged group and an unbound shadow plane, each with
//                 vertices no triangle uses and a triangle of no area, one
//                 vertex on four bones at 25 percent each (Blender drops and
//                 renumbers vertices here).
// The meshes are closed surfaces wound with their normals, as the game's are,
// so that Blender has no reason to drop or merge anything.
#include "gltf_test_support.h"
#include "model_json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using Json = nlohmann::json;

namespace {

constexpr float kPi = 3.14159265358979f;

struct Tube {
    std::string name;
    float cx = 0, cz = 0, radius = 0.1f;
    std::vector<float> heights; // ring heights (y), bottom to top
    int segments = 8;
    std::vector<int> bones; // the bones of each vertex (1 to 3), heaviest first
    bool bound = true;
    bool tangents = false;
    int opacity = -1;
};

Json Vec(std::initializer_list<float> values) {
    Json v = Json::array();
    for (float f : values)
        v.push_back(f);
    return v;
}

// Vertices ring by ring, segments + 1 a ring (the last repeats the first with
// u = 1: the texture seam), two triangles a quad, counter-clockwise seen from
// outside. Weights vary per ring so that no two rings are bound alike.
Json MakeTube(const Tube& t, int group, int morphs) {
    Json mesh;
    mesh["name"] = t.name;
    std::string comment =
        "ModelName: " + t.name + "\r\nOpacity: " + std::to_string(t.opacity) + "\r\n";
    if (t.tangents)
        comment += "HasTangentArray:\r\n";
    if (t.bound)
        comment += "NumSkinWgts: " + std::to_string(t.bones.size()) + "\r\n";
    if (morphs > 0) {
        char line[32];
        std::snprintf(line, sizeof line, "MorphRefNum: %d\r\n", group);
        comment += line;
    }
    mesh["comment"] = comment;
    mesh["flags"] = 32;
    const int rings = static_cast<int>(t.heights.size());
    const int perRing = t.segments + 1;
    Json vertices = Json::array();
    std::vector<Json> normals, uvs;
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < perRing; ++s) {
            const float a =
                2 * kPi * static_cast<float>(s % t.segments) / static_cast<float>(t.segments);
            Json v;
            v["position"] = Vec({t.cx + t.radius * std::cos(a), t.heights[static_cast<size_t>(r)],
                                 t.cz + t.radius * std::sin(a)});
            Json indices = Json::array({-1, -1, -1}), weights = Json::array({0, 0, 0});
            if (t.bound) {
                // 100 split over the vertex's bones, heaviest first: 100;
                // 60+r%3*5 / rest; 50+r%3*5 / 30 / rest.
                const int n = static_cast<int>(t.bones.size());
                int w[3] = {100, 0, 0};
                if (n == 2) {
                    w[0] = 60 + r % 3 * 5;
                    w[1] = 100 - w[0];
                } else if (n == 3) {
                    w[0] = 50 + r % 3 * 5;
                    w[1] = 30;
                    w[2] = 100 - w[0] - w[1];
                }
                for (int k = 0; k < n; ++k) {
                    indices[static_cast<size_t>(k)] = t.bones[static_cast<size_t>(k)];
                    weights[static_cast<size_t>(k)] = w[k];
                }
            }
            v["boneIndex"] = t.bound ? t.bones[0] : -1;
            v["boneIndices"] = indices;
            v["boneWeights"] = weights;
            vertices.push_back(v);
            normals.push_back(Vec({std::cos(a), 0.0f, std::sin(a)}));
            uvs.push_back(Vec({static_cast<float>(s) / static_cast<float>(t.segments),
                               static_cast<float>(r) / static_cast<float>(rings - 1)}));
        }
    }
    Json triangles = Json::array();
    auto add = [&](int a, int b, int c) {
        Json tri;
        tri["vertices"] = Json::array({a, b, c});
        tri["normals"] =
            Json::array({normals[static_cast<size_t>(a)], normals[static_cast<size_t>(b)],
                         normals[static_cast<size_t>(c)]});
        tri["texCoords"] = Json::array({uvs[static_cast<size_t>(a)], uvs[static_cast<size_t>(b)],
                                        uvs[static_cast<size_t>(c)]});
        tri["smoothingGroup"] = group + 1;
        triangles.push_back(tri);
    };
    for (int r = 0; r + 1 < rings; ++r)
        for (int s = 0; s < t.segments; ++s) {
            const int a = r * perRing + s, b = a + 1, c = a + perRing, d = c + 1;
            // Angle grows from +x towards +z: seen from outside, (a, c, b)
            // runs counter-clockwise.
            add(a, c, b);
            add(b, c, d);
        }
    mesh["vertices"] = vertices;
    mesh["triangles"] = triangles;
    return mesh;
}

// A morph of a base tube: the rings in `rings` pushed outwards by `push`, as
// the importer makes morph meshes (bone index 255, no weights, flags 0,
// smoothing group 0).
Json MakeMorph(const Json& base, const Tube& t, int group, int k, const std::string& names,
               const std::vector<int>& rings, float push) {
    Json mesh = base;
    char name[32];
    std::snprintf(name, sizeof name, "~%02dMORPHMOD.%d", group, k);
    mesh["name"] = name;
    mesh["comment"] = "MorphNames: " + names + "\r\n";
    mesh["flags"] = 0;
    const int perRing = t.segments + 1;
    for (size_t i = 0; i < mesh["vertices"].size(); ++i) {
        Json& v = mesh["vertices"][i];
        const int ring = static_cast<int>(i) / perRing;
        for (int r : rings)
            if (r == ring) {
                const float a = 2 * kPi *
                                static_cast<float>(static_cast<int>(i) % perRing % t.segments) /
                                static_cast<float>(t.segments);
                v["position"][0] = v["position"][0].get<float>() + push * std::cos(a);
                v["position"][2] = v["position"][2].get<float>() + push * std::sin(a);
            }
        v["boneIndex"] = 255;
        v["boneIndices"] = Json::array({-1, -1, -1});
        v["boneWeights"] = Json::array({0, 0, 0});
    }
    for (Json& tri : mesh["triangles"])
        tri["smoothingGroup"] = 0;
    return mesh;
}

bool Write(const Json& model, const std::string& path) {
    gmdc_host::Result<gmdc_host::OwnedModel> json = gmdc_host::ReadModelJsonText(model.dump());
    if (!json.ok()) {
        std::fprintf(stderr, "blender_inputs: model for %s: %s\n", path.c_str(),
                     json.message().c_str());
        return false;
    }
    msModel* read = json.value().get();
    std::vector<std::string> messages;
    const int result = gltf_test::ExportContainer(read, path, &messages);
    for (const std::string& m : messages)
        std::fprintf(stderr, "blender_inputs: %s: %s\n", path.c_str(), m.c_str());
    return result == 0;
}

Json Bones(int count, const char* names[]) {
    Json bones = Json::array();
    for (int i = 0; i < count; ++i) {
        Json b;
        b["name"] = names[i];
        const float y = 0.4f * static_cast<float>(i);
        char comment[128];
        std::snprintf(comment, sizeof comment,
                      "ImpQuatDat: 0.000000 0.000000 0.000000 1.000000 -0.000000 %f -0.000000\r\n",
                      static_cast<double>(-y));
        b["comment"] = comment;
        b["flags"] = 0;
        b["position"] = Vec({0.0f, y, 0.0f});
        b["rotation"] = Vec({0.0f, 0.0f, 0.0f});
        bones.push_back(b);
    }
    return bones;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: blender_inputs DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // The example as shipped, and its 65 bones for the body.
    gltf_test::ModelPtr sample = gltf_test::NewModel();
    std::vector<std::string> messages;
    if (gltf_test::ImportContainer(std::string(GMDC_SOURCE_DIR) + "/examples/sample.5gd",
                                   sample.get(), &messages) != 0 ||
        !Write(Json::parse(gltf_test::ModelJsonText(sample.get())), dir + "/sample.5gd"))
        return 1;

    Json body;
    body["bones"] = Json::parse(gltf_test::ModelJsonText(sample.get()))["bones"];
    body["meshes"] = Json::array();
    // Joints: 3 spine0, 4 spine1, 5 spine2, 6 neck, 7 head, 10 r_upperarm,
    // 12 r_forearm, 25 l_upperarm.
    Tube torso{"torso", 0, 0, 0.15f, {1.0f, 1.1f, 1.2f, 1.3f, 1.4f}, 10, {4, 3, 5}};
    Tube head{"head", 0, 0, 0.1f, {1.55f, 1.65f, 1.75f, 1.85f}, 8, {7, 6}, true, true, 255};
    Tube arm{"r_arm", -0.3f, 0, 0.05f, {1.3f, 1.4f, 1.5f}, 6, {10}, true, false, 0};
    body["meshes"].push_back(MakeTube(torso, 0, 0));
    const Json headMesh = MakeTube(head, 1, 3);
    body["meshes"].push_back(headMesh);
    // Ring 1 in three morphs, ring 2 in two: no vertex is in more than four.
    body["meshes"].push_back(MakeMorph(headMesh, head, 1, 0, "smile head_smile", {1, 2}, 0.02f));
    body["meshes"].push_back(MakeMorph(headMesh, head, 1, 1, "blink head_blink", {2}, -0.015f));
    body["meshes"].push_back(MakeMorph(headMesh, head, 1, 2, "frown head_frown", {1}, 0.01f));
    body["meshes"].push_back(MakeTube(arm, 2, 0));
    if (!Write(body, dir + "/body.5gd"))
        return 1;

    const char* furniture[] = {"frame", "drawer_top", "drawer_bottom"};
    Json repeated;
    repeated["bones"] = Bones(3, furniture);
    repeated["meshes"] = Json::array();
    Tube frame{"frame_of_the_dresser_with_a_name_past_31_bytes",
               0,
               0,
               0.5f,
               {0.0f, 0.4f, 0.8f},
               4,
               {0, 1},
               true,
               false,
               0};
    Tube top{"drawer", 0, 0.2f, 0.2f, {0.5f, 0.7f}, 4, {1}};
    Tube bottom{"drawer", 0, 0.2f, 0.2f, {0.1f, 0.3f}, 4, {2}};
    Tube shadow{"shadow", 0, 0, 0.6f, {0.0f, 0.01f}, 4, {}, false};
    Tube shadow2{"shadow", 0, 0, 0.7f, {0.0f, 0.01f}, 4, {}, false, false, 255};
    int group = 0;
    for (const Tube* t : {&frame, &top, &bottom, &shadow, &shadow2})
        repeated["meshes"].push_back(MakeTube(*t, group++, 0));
    if (!Write(repeated, dir + "/repeated.5gd"))
        return 1;

    // What Blender renumbers: a rigged group with vertices no triangle uses
    // (as groups sharing one element list have), a triangle of no area and a
    // vertex on four bones at 25 percent each; an unbound shadow plane with
    // unused vertices of its own beside it.
    const char* four[] = {"root", "left", "right", "top"};
    Json shared;
    shared["bones"] = Bones(4, four);
    shared["meshes"] = Json::array();
    Tube rigged{"body", 0, 0, 0.3f, {0.0f, 0.3f, 0.6f}, 6, {0, 1, 2}};
    Tube plane{"shadow", 0, 0, 0.5f, {0.0f, 0.01f}, 4, {}, false};
    int sharedGroup = 0;
    for (const Tube* t : {&rigged, &plane}) {
        Json mesh = MakeTube(*t, sharedGroup++, 0);
        Json& vertices = mesh["vertices"];
        const size_t used = vertices.size();
        for (int k = 0; k < 4; ++k) {
            Json unused = vertices[static_cast<size_t>(k)];
            unused["position"][1] = 2.0f + 0.1f * static_cast<float>(k);
            vertices.push_back(unused);
        }
        Json flat = mesh["triangles"][0];
        flat["vertices"] = Json::array({1, 1, 2});
        mesh["triangles"].push_back(flat);
        if (t->bound) {
            Json& v = vertices[used / 2];
            v["boneIndex"] = 3;
            v["boneIndices"] = Json::array({0, 1, 2});
            v["boneWeights"] = Json::array({25, 25, 25});
        }
        shared["meshes"].push_back(mesh);
    }
    if (!Write(shared, dir + "/shared.5gd"))
        return 1;
    return 0;
}
