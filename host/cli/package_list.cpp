// list: every mesh of the packages named, with its key, counts, and each
// group's material and base texture or what is missing and where it was looked
// for; then the other resources counted by type. --json writes the same.
#include "cli_output.h"
#include "file_checks.h"
#include "look_finder.h"
#include "material_definition.h"
#include "mesh_lookup.h"
#include "package_cli.h"
#include "package_set.h"

#include "durable_file.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <map>

namespace gmdc_host {

namespace {

using gmdc_package::LookFinder;
using gmdc_package::MeshLook;
using gmdc_package::MeshScene;
using nlohmann::json;

// Prints a text listing of packages and builds a JSON document alongside it, so both come from one
// pass over the same data. RunListCommand gathers the packages into a set, then calls ListMesh for
// each mesh, which prints its lines and returns its JSON object. One LookFinder serves the whole
// run and collects damage as looks are resolved, so its damage list is read only after the loop.
// The JSON file is written last.
constexpr const char kBodyNote[] =
    "body mesh (the 65-joint skeleton): clothing, skin and hair take their look from property "
    "sets and resource lists in their recolour packages, which are not read";

// A level named "a" of 512 by 256 in format 5 gives "a (512x256, format 5)".
std::string TextureText(const gmdc_package::TextureLevel& t) {
    return t.name + " (" + std::to_string(t.width) + "x" + std::to_string(t.height) + ", format " +
           std::to_string(t.format) + ")";
}

// True only when the material names a base texture and its enabled flag reads false. A material
// with no texture name, or an empty one, is not disabled: it simply has no texture. ListMesh
// relies on this when it dereferences the same property.
bool TextureDisabled(const gmdc_package::Material& m) {
    const std::string* name = m.Property("stdMatBaseTextureName");
    return name && !name->empty() &&
           !gmdc_package::PropertyFlag(m, "stdMatBaseTextureEnabled", true);
}

// Counts come from the container and the rest from the look, so the caller must pass the same
// group in both. Material and texture are always present as keys, null when not found, while the
// texture's size and format and textureDisabled appear only when they apply.
json GroupJson(const gmdc_package::ContainerGroup& counts, const gmdc_package::GroupLook& g) {
    json out = {{"name", g.group},
                {"vertices", counts.vertices},
                {"triangles", counts.triangles},
                {"material", g.material ? json(g.material->name) : json(nullptr)},
                {"texture", g.texture ? json(g.texture->name) : json(nullptr)},
                {"missing", g.missing}};
    if (g.texture) {
        out["textureWidth"] = g.texture->width;
        out["textureHeight"] = g.texture->height;
        out["textureFormat"] = g.texture->format;
    }
    if (g.material && TextureDisabled(*g.material)) {
        out["textureDisabled"] = true;
    }
    return out;
}

// One mesh: its lines on stdout and its JSON.
json ListMesh(LookFinder& finder, const gmdc_package::MeshEntry& mesh, size_t package) {
    const gmdc_package::Location at{package, mesh.entry};
    const MeshScene scene = finder.Scene(at);
    const MeshLook look = finder.Look(scene);
    const std::string key = gmdc_package::MeshKeyText(mesh.key);
    json out = {{"name", mesh.name},
                {"storedName", mesh.storedName},
                {"key", key},
                {"fullKey", gmdc_package::KeyText(mesh.key)}};
    const std::string shown = mesh.name.empty() ? "(unnamed)" : mesh.name;
    // Without a container there are no counts or groups to show. The object returned here has only
    // the names, the keys and "problem", so a reader of the JSON must not expect "groups" or
    // "warnings" in it. The look's first warning is preferred to the problem noted in the mesh
    // entry.
    if (!scene.container) {
        const std::string problem = look.warnings.empty() ? mesh.problem : look.warnings.front();
        std::printf("mesh %s  key %s  damaged: %s\n", shown.c_str(), key.c_str(), problem.c_str());
        out["problem"] = problem;
        return out;
    }
    const gmdc_package::ContainerSummary& c = *scene.container;
    // The casts make the counts match %llu whatever integer type the summary returns.
    std::printf("mesh %s  key %s  groups %zu  vertices %llu  triangles %llu  joints %zu\n",
                shown.c_str(), key.c_str(), c.groups.size(),
                static_cast<unsigned long long>(c.vertices()),
                static_cast<unsigned long long>(c.triangles()), c.joints.size());
    out["groups"] = json::array();
    out["vertices"] = c.vertices();
    out["triangles"] = c.triangles();
    out["joints"] = c.joints.size();
    out["bodyMesh"] = look.bodyMesh;
    // Look and container groups are paired by position, and the loop stops at the shorter list:
    // three look groups against two container groups give two lines.
    for (size_t i = 0; i < look.groups.size() && i < c.groups.size(); ++i) {
        const gmdc_package::GroupLook& g = look.groups[i];
        out["groups"].push_back(GroupJson(c.groups[i], g));
        std::string line = "  group " + g.group + ":";
        if (g.material) {
            line += " material " + g.material->name;
            // The order of the cases matters: a texture that was found wins, then one switched
            // off. "untextured" is said only when nothing is missing, because otherwise the
            // "missing" lines below give the reason.
            if (g.texture) {
                line += ", texture " + TextureText(*g.texture);
            } else if (TextureDisabled(*g.material)) {
                line += ", texture " + *g.material->Property("stdMatBaseTextureName") + " disabled";
            } else if (g.missing.empty()) {
                line += ", untextured";
            }
        }
        std::printf("%s\n", line.c_str());
        for (const std::string& m : g.missing) {
            std::printf("    missing %s\n", m.c_str());
        }
    }
    if (scene.scene) {
        std::string names;
        json joints = json::array();
        for (const gmdc_package::SceneJoint& j : look.joints) {
            names += (names.empty() ? "" : ", ") + j.name;
            // A negative number means the node drives no joint. The text then shows the name
            // alone, as in "a, b (joint 3)", while the JSON keeps the negative number.
            if (j.joint >= 0) {
                names += " (joint " + std::to_string(j.joint) + ")";
            }
            joints.push_back({{"name", j.name}, {"parent", j.parent}, {"joint", j.joint}});
        }
        std::printf("  scene %s: %s\n", scene.scene->value.name.c_str(),
                    names.empty() ? "no joint nodes" : names.c_str());
        out["scene"] = scene.scene->value.name;
        out["sceneJoints"] = joints;
    }
    if (!look.recolours.empty()) {
        json recolours = json::array();
        std::string text;
        for (const gmdc_package::Recolour& r : look.recolours) {
            text += (text.empty() ? "" : ", ") + r.name + " on " + r.subset;
            recolours.push_back({{"name", r.name},
                                 {"family", r.family},
                                 {"subset", r.subset},
                                 {"material", r.material ? json(r.material->name) : json(nullptr)},
                                 {"texture", r.texture ? json(r.texture->name) : json(nullptr)}});
        }
        std::printf("  recolours %zu: %s\n", look.recolours.size(), text.c_str());
        out["recolours"] = recolours;
    }
    if (look.bodyMesh) {
        std::printf("  %s\n", kBodyNote);
    }
    for (const std::string& w : look.warnings) {
        std::printf("  warning: %s\n", w.c_str());
    }
    out["warnings"] = look.warnings;
    return out;
}

} // namespace

int RunListCommand(const PackageOptions& options) {
    if (options.packages.empty()) {
        return HostError("list takes one or more packages");
    }
    // Checked before any package is read, so a bad JSON path fails at once and not after a long
    // listing.
    if (!options.json.empty()) {
        const Status folder = CheckFolder(options.json);
        if (!folder.ok()) {
            return HostError("cannot open " + options.json + ": " + folder.message());
        }
    }
    gmdc_package::PackageSet set;
    // the packages named, by their place in the set (a package named twice is listed once)
    std::vector<size_t> listed;
    // The status is held until the end, so a nonzero one does not stop the gathered packages from
    // being listed but still becomes the exit code.
    int status = GatherPackages(options, &set, &listed);
    LookFinder finder(set);
    json doc = {{"packages", json::array()}};
    for (size_t p : listed) {
        const gmdc_package::PackageFile& package = set.package(p);
        const std::vector<gmdc_package::MeshEntry> meshes = gmdc_package::ListMeshes(package);
        std::printf("%s: %zu mesh%s\n", package.path().c_str(), meshes.size(),
                    meshes.size() == 1 ? "" : "es");
        json pj = {{"path", package.path()}, {"meshes", json::array()}};
        for (const gmdc_package::MeshEntry& mesh : meshes) {
            pj["meshes"].push_back(ListMesh(finder, mesh, p));
        }
        std::map<std::string, size_t> others;
        // Meshes are left out because they were listed above. The map starts each count at zero
        // and sorts by tag, so entries tagged B, A, B print as "A 1, B 2" whatever their order in
        // the package.
        for (const gmdc_package::IndexEntry& e : package.entries()) {
            if (e.key.type != gmdc_package::kTypeGmdc) {
                ++others[gmdc_package::TypeTag(e.key.type)];
            }
        }
        std::string text;
        for (const auto& [tag, count] : others) {
            text += (text.empty() ? "" : ", ") + tag + " " + std::to_string(count);
        }
        std::printf("other resources: %s\n", text.empty() ? "none" : text.c_str());
        pj["otherResources"] = others;
        doc["packages"].push_back(pj);
    }
    if (!finder.damaged().empty()) {
        for (const std::string& d : finder.damaged()) {
            std::fprintf(stderr, "gmdc-host: warning: %s\n", d.c_str());
        }
    }
    doc["warnings"] = set.warnings();
    for (const std::string& d : finder.damaged()) {
        doc["warnings"].push_back(d);
    }
    if (!options.json.empty()) {
        // Names come from package bytes and may not be valid UTF-8, on which dump would throw by
        // default. The replace handler writes U+FFFD for the bad bytes instead, and the false
        // keeps other non-ASCII text unescaped.
        const std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        if (const gmdc::FileError error =
                gmdc::WriteWholeFile(options.json.c_str(), text.data(), text.size(), "gmdc-host")) {
            return HostError("cannot write " + options.json + ": " + std::strerror(error.number()));
        }
    }
    return status;
}

} // namespace gmdc_host
