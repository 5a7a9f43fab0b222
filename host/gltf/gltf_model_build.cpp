/*
 * Finishes the mesh groups read from a glTF and turns them into the host model's flat mesh list.
 * In a group, meshes[0] is the base and the rest are its morph meshes. NameTargets settles the
 * names and record indices of a group's morph meshes; PlaceMeshes then limits how many morphs move
 * one vertex, orders all meshes by those indices and moves them out. NameTargets must therefore
 * run first, as PlaceMeshes uses up the groups. TallyWarnings separately words what the reader
 * counted on the way.
 */
#include "gltf_model_build.h"

#include "format_limits.h"
#include "mesh_names.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace gmdc_gltf {

namespace {

// Where a vertex moves in more than four morph meshes of its base, it keeps
// the four it moves in the most (by distance, then by its normals' turn) and
// holds the base's position and normals to the bit in the others. A vertex
// moves in a morph mesh where its position or a normal at one of its corners
// differs from the base's.
void CapMorphsOf(const HostMesh& base, const std::vector<HostMesh*>& morphs) {
    const size_t n = base.vertices.size();
    // One row per vertex, one column per morph mesh. In moved, -1 means the vertex does not move
    // there, and 0 or more is the distance.
    std::vector<double> moved(n * morphs.size(), -1.0), turned(n * morphs.size(), 0.0);
    for (size_t k = 0; k < morphs.size(); ++k) {
        const HostMesh& m = *morphs[k];
        // Nothing has been written yet at this point, so one morph mesh of a different shape
        // leaves the whole group as it was.
        if (m.vertices.size() != n || m.triangles.size() != base.triangles.size())
            return;
        for (size_t v = 0; v < n; ++v) {
            const float* p = base.vertices[v].position;
            const float* q = m.vertices[v].position;
            if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) {
                double d = 0.0;
                for (size_t c = 0; c < 3; ++c)
                    d += (double(q[c]) - p[c]) * (double(q[c]) - p[c]);
                // A position that is not finite counts as moved, but by the least distance, so it
                // is among the first to be dropped.
                moved[v * morphs.size() + k] = std::isfinite(d) ? std::sqrt(d) : 0.0;
            }
        }
        for (size_t t = 0; t < base.triangles.size(); ++t)
            for (int c = 0; c < 3; ++c) {
                const float* a = base.triangles[t].normals[c];
                const float* e = m.triangles[t].normals[c];
                if (a[0] == e[0] && a[1] == e[1] && a[2] == e[2])
                    continue;
                const size_t v = base.triangles[t].vertices[c];
                if (v >= n)
                    continue;
                const double dot = double(a[0]) * e[0] + double(a[1]) * e[1] + double(a[2]) * e[2];
                // For unit normals this is 0 for the same direction, 1 at a right angle and 2 for
                // the opposite. A value that is not finite counts as the largest turn. A vertex
                // keeps the largest turn among its corners.
                const double turn = std::isfinite(dot) ? 1.0 - dot : 2.0;
                double& slot = moved[v * morphs.size() + k];
                // Raises -1 to 0, so a vertex whose normals alone change still counts as moving,
                // ranked below any real distance.
                slot = std::max(slot, 0.0);
                turned[v * morphs.size() + k] = std::max(turned[v * morphs.size() + k], turn);
            }
    }
    const size_t most = static_cast<size_t>(gmdc::kMaxDeltaSets);
    std::vector<char> keep(n * morphs.size(), 1);
    bool trimmed = false;
    for (size_t v = 0; v < n; ++v) {
        std::vector<size_t> list;
        for (size_t k = 0; k < morphs.size(); ++k)
            if (moved[v * morphs.size() + k] >= 0.0)
                list.push_back(k);
        if (list.size() <= most)
            continue;
        // Farthest first, then the larger turn; the stable sort leaves full ties in group order.
        // For five morphs with distances 5, 1, 4, 2, 3 the order is 0, 2, 4, 3, 1, so morph 1 goes
        // back to the base.
        std::stable_sort(list.begin(), list.end(), [&](size_t a, size_t c) {
            const double ma = moved[v * morphs.size() + a], mc = moved[v * morphs.size() + c];
            return ma != mc ? ma > mc
                            : turned[v * morphs.size() + a] > turned[v * morphs.size() + c];
        });
        for (size_t i = most; i < list.size(); ++i) {
            keep[v * morphs.size() + list[i]] = 0;
            std::copy(base.vertices[v].position, base.vertices[v].position + 3,
                      morphs[list[i]]->vertices[v].position);
        }
        trimmed = true;
    }
    if (!trimmed)
        return;
    // Normals belong to triangle corners, not to vertices, so resetting them takes a second pass
    // over the corners of every dropped pair.
    for (size_t t = 0; t < base.triangles.size(); ++t)
        for (int c = 0; c < 3; ++c) {
            const size_t v = base.triangles[t].vertices[c];
            for (size_t k = 0; k < morphs.size() && v < n; ++k)
                if (!keep[v * morphs.size() + k])
                    std::copy(base.triangles[t].normals[c], base.triangles[t].normals[c] + 3,
                              morphs[k]->triangles[t].normals[c]);
        }
}

// No vertex moves in more than four morph meshes of a group whose morph
// meshes mix records and values read; a file's own groups, whole from their
// records or wholly read, are left to the exporter.
void CapMorphs(MeshGroup* group) {
    // The group must hold its base, or size() - 1 would wrap round. A base with exactly four morph
    // meshes is already within the limit.
    if (!group->mixed || group->meshes.size() - 1 <= static_cast<size_t>(gmdc::kMaxDeltaSets))
        return;
    std::vector<HostMesh*> morphs;
    for (size_t m = 1; m < group->meshes.size(); ++m)
        morphs.push_back(&group->meshes[m].mesh);
    CapMorphsOf(group->meshes[0].mesh, morphs);
}

} // namespace

// match[k] belongs to meshes[1 + k]: an index into naming.texts, or negative for a morph mesh
// without a record. Matched ones get their record's texts, unless exact[k] says nothing needs
// copying; the others get a new name built from the base's reference number. Returns the next
// unused reference number, which grows only when the base had none and took one.
int32_t NameTargets(const TargetNaming& naming, int32_t nextReference, MeshGroup* group) {
    const std::vector<int>& match = naming.match;
    std::set<std::string> names;
    bool fresh = false;
    for (size_t k = 0; k < match.size(); ++k) {
        GroupMesh& out = group->meshes[1 + k];
        if (match[k] < 0) {
            fresh = true;
            out.index = -1;
            continue;
        }
        if (!naming.exact[k]) {
            const MeshInfo& texts = *naming.texts[static_cast<size_t>(match[k])];
            out.index = texts.index;
            out.mesh.name = texts.name;
            out.mesh.comment = texts.comment;
            out.mesh.flags = texts.flags;
        }
        names.insert(out.mesh.name);
    }
    // When every morph mesh has a record, the base's comment stays untouched.
    if (!fresh)
        return nextReference;
    HostMesh& host = group->meshes[0].mesh;
    int32_t reference = 0;
    if (!gmdc::MorphReferenceOf(host.comment, &reference)) {
        reference = nextReference++;
        // The reference needs a line of its own, so a comment whose last line is not ended gets a
        // line break first.
        if (!host.comment.empty() && host.comment.back() != '\n')
            host.comment += "\r\n";
        host.comment += gmdc::MorphRefNumLine(reference);
    }
    long number = 0;
    for (size_t k = 0; k < match.size(); ++k) {
        if (match[k] >= 0)
            continue;
        // Skips names the matched morph meshes hold. If numbers 0 and 2 are taken, three new
        // meshes get 1, 3 and 4. New names need not join the set, as number only goes up.
        while (names.count(gmdc::MorphMeshName(reference, number)) != 0)
            ++number;
        group->meshes[1 + k].mesh.name = gmdc::MorphMeshName(reference, number++);
    }
    return nextReference;
}

// One line per kind of finding, in a fixed order; an empty result means there was nothing to
// report.
std::vector<std::string> TallyWarnings(const ReadTally& tally) {
    std::vector<std::string> warnings;
    if (!tally.skipped.empty())
        warnings.push_back("primitives that are not triangles are skipped: " + tally.skipped);
    if (!tally.extraTexCoords.empty())
        warnings.push_back("only the first texture coordinate set is kept (" +
                           tally.extraTexCoords + " and any others are dropped)");
    if (tally.moreThanThree)
        warnings.push_back("some vertices have more than three joints: the three heaviest "
                           "are kept and renormalised");
    if (tally.restoredMeshes > 0)
        warnings.push_back(std::to_string(tally.restoredMeshes) +
                           " meshes were edited since gmdc-host wrote them: what changed is "
                           "read as it is now, every other value and their names, comments "
                           "and flags from their records");
    if (tally.editedMeshes > 0)
        warnings.push_back(std::to_string(tally.editedMeshes) +
                           " meshes were changed since gmdc-host wrote them: their geometry "
                           "is read as it is now, their names, comments and flags from "
                           "their records");
    // Any one of the three counts brings up this line, which then states the mesh and bone counts
    // even when they are 0; placeholder bones are mentioned only if there are some.
    if (tally.freshMeshes > 0 || tally.freshBones > 0 || tally.gapBones > 0) {
        std::string text = !tally.anyRecord ? "no gmdc-host records in the file: "
                                            : "some elements had no gmdc-host record: ";
        text += std::to_string(tally.freshMeshes) +
                " meshes get fresh names, comments and opacity -1, " +
                std::to_string(tally.freshBones) +
                " bones fresh names and comments from their joints";
        if (tally.gapBones > 0)
            text += ", and " + std::to_string(tally.gapBones) +
                    " bone indices no joint claims are filled with placeholder bones";
        warnings.push_back(text);
    }
    return warnings;
}

std::vector<HostMesh> PlaceMeshes(std::vector<MeshGroup> groups) {
    // Done while base and morph meshes still sit together in their group, before the meshes are
    // moved out.
    for (MeshGroup& group : groups)
        CapMorphs(&group);
    // Every mesh with the mesh its group's base is.
    struct Placed {
        HostMesh* mesh;
        int index;
        size_t base;
    };
    // These pointers lead into groups, which must not be resized until the meshes have been moved
    // out at the end.
    std::vector<Placed> made;
    for (MeshGroup& group : groups) {
        const size_t base = made.size();
        for (GroupMesh& m : group.meshes)
            made.push_back(Placed{&m.mesh, m.index, base});
    }
    // Meshes with a record in the order of their records' indices (a second
    // mesh claiming an index has none); a morph mesh without one right after
    // the last mesh of its base's group; the other meshes after all of them,
    // in scene order.
    const size_t count = made.size();
    std::map<int, size_t> byIndex;
    // The first mesh in scene order keeps a contested index. The later one drops to -1 and is
    // placed like a mesh without a record.
    for (size_t i = 0; i < count; ++i)
        if (made[i].index >= 0 && !byIndex.emplace(made[i].index, i).second)
            made[i].index = -1;
    std::vector<size_t> order;
    for (const auto& entry : byIndex)
        order.push_back(entry.second);
    std::vector<size_t> rest;
    for (size_t i = 0; i < count; ++i) {
        if (made[i].index >= 0)
            continue;
        const size_t base = made[i].base;
        // Indices are final by now, so if a base lost its index above, its morph meshes without
        // one follow it into rest.
        if (base != i && made[base].index >= 0) {
            size_t at = order.size();
            // Searching from the back also finds morph meshes inserted earlier, so they keep their
            // order: bases A and B in order, with A's new morphs a1 and a2, become A, a1, B and
            // then A, a1, a2, B.
            for (size_t p = order.size(); p-- > 0;)
                if (made[order[p]].base == base) {
                    at = p + 1;
                    break;
                }
            order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), i);
        } else {
            rest.push_back(i);
        }
    }
    order.insert(order.end(), rest.begin(), rest.end());
    std::vector<HostMesh> meshes(count);
    // order names each mesh exactly once, so no mesh is moved from twice.
    for (size_t i = 0; i < count; ++i)
        meshes[i] = std::move(*made[order[i]].mesh);
    return meshes;
}

} // namespace gmdc_gltf
