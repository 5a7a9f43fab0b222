/*
 * Makes the synthetic models the benchmarks run on, and wraps import and export so that a caller
 * can run them on a path. A group starts as a waved grid; the skin and morph steps then need the
 * same columns and rows, and the tangent step needs the grid's normals. The finished plan either
 * becomes container bytes through the container builder or goes straight into a host model. Import
 * and export report failure as text, an empty string meaning success, and each call makes its own
 * context.
 */
#include "bench_models.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "container_builder.h"
#include "import_driver.h"
#if GMDC_BENCH_EXPORT
#include "durable_file.h"
#include "export_driver.h"
#endif
#include "model_host.h"
#include "whole_file.h"

namespace gmdc_bench {
namespace {

using gmdc_test::Bytes4;
using gmdc_test::ContainerPlan;
using gmdc_test::ContainerWriter;
using gmdc_test::GroupPlan;
using gmdc_test::JointItem;
using gmdc_test::P1Section;
using gmdc_test::P2Section;
using gmdc_test::P3Section;
using gmdc_test::Vec2;
using gmdc_test::Vec3;

// The vector must not be zero, since its length is the divisor. The callers here keep one
// component at or near 1.
Vec3 Normalized(float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    return {x / length, y / length, z / length};
}

// Every quad of the grid but one in six becomes two triangles, so vertices
// keep five or six neighbours, like a mesh with seams, and every vertex is used.
std::vector<uint32_t> GridFaces(int columns, int rows) {
    std::vector<uint32_t> faces;
    // Six indices for every quad is an upper bound, as the skipped quads add none.
    faces.reserve(static_cast<size_t>(columns - 1) * static_cast<size_t>(rows - 1) * 6);
    int quad = 0;
    for (int j = 0; j + 1 < rows; ++j) {
        for (int i = 0; i + 1 < columns; ++i, ++quad) {
            // The count runs on across rows and the loop header still advances it after a skip. A
            // 300-column grid has 299 quads a row, so the holes shift by one column from row to
            // row: 5, 11, 17 in the first, then 0, 6, 12. A 20 by 15 grid has 266 quads, skips 44
            // and gives 444 triangles.
            if (quad % 6 == 5) {
                continue;
            }
            const uint32_t a = static_cast<uint32_t>(j * columns + i);
            const uint32_t b = a + 1;
            const uint32_t c = a + 1 + static_cast<uint32_t>(columns);
            const uint32_t d = a + static_cast<uint32_t>(columns);
            // Both triangles share the diagonal from a to c and wind the same way. At 300 columns
            // the first quad gives 0, 1, 301 and 0, 301, 300.
            faces.insert(faces.end(), {a, b, c, a, c, d});
        }
    }
    return faces;
}

// A gently waved sheet: distinct positions, varied normals and UVs.
void FillGrid(GroupPlan& group, int columns, int rows, float offset) {
    const size_t n = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    group.positions.reserve(n);
    group.normals.reserve(n);
    group.uvs.reserve(n);
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            // Columns are centred on the offset: 300 of them run from -1.5 to 1.49 around it.
            const float x = offset + 0.01f * static_cast<float>(i - columns / 2);
            const float y = 0.01f * static_cast<float>(j);
            const float z = 0.05f * std::sin(0.1f * static_cast<float>(i)) *
                            std::cos(0.07f * static_cast<float>(j));
            group.positions.push_back({x, y, z});
            // The constant z of 1 keeps the length above zero. The tilt only varies the normals;
            // it is not the exact slope of the wave.
            group.normals.push_back(Normalized(0.2f * std::cos(0.1f * static_cast<float>(i)),
                                               0.2f * std::sin(0.07f * static_cast<float>(j)),
                                               1.0f));
            // Dividing by one less than the count makes the last column and row land on exactly 1.
            // It also means a grid needs at least two columns and two rows.
            group.uvs.push_back({static_cast<float>(i) / static_cast<float>(columns - 1),
                                 static_cast<float>(j) / static_cast<float>(rows - 1)});
        }
    }
    group.faces = GridFaces(columns, rows);
}

// Three weights a vertex: the row's band joint and its two neighbours, so each
// joint owns a band of rows and every joint mesh section has triangles.
void FillSkin(GroupPlan& group, int columns, int rows) {
    group.weightsPerVertex = 3;
    // The map is the identity, so a bone byte equals the joint's number.
    group.boneMap.clear();
    for (uint32_t b = 0; b < kJointCount; ++b) {
        group.boneMap.push_back(b);
    }
    group.boneBytes.reserve(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    group.weights.reserve(static_cast<size_t>(columns) * static_cast<size_t>(rows) * 3);
    for (int j = 0; j < rows; ++j) {
        // Integer division spreads the rows over the joints. With 200 rows, rows 0 to 3 fall in
        // band 0, row 4 starts band 1 and row 199 is in band 64; with 15 rows the bands jump 0, 4,
        // 8, 13.
        const int band = j * kJointCount / rows;
        // Neighbours wrap around: band 0 takes joints 0, 1 and 64. Adding kJointCount - 1 steps
        // back by one without a negative remainder. The fourth byte has no weight to go with it
        // and is filled with 0xFF.
        const Bytes4 bones = {static_cast<uint8_t>(band),
                              static_cast<uint8_t>((band + 1) % kJointCount),
                              static_cast<uint8_t>((band + kJointCount - 1) % kJointCount), 0xFF};
        for (int i = 0; i < columns; ++i) {
            group.boneBytes.push_back(bones);
            // Weights lie flat, three for each vertex, in the order of the bone bytes above, and
            // add up to 1.
            group.weights.insert(group.weights.end(), {0.6f, 0.3f, 0.1f});
        }
    }
}

// Morph k moves two vertices in three, each by its own small delta, and turns
// their normals a little.
void FillMorphs(GroupPlan& group, int columns, int rows) {
    const size_t n = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    // Everything starts at zero, so a vertex that a morph skips keeps a zero delta and no mark in
    // the map.
    group.morphDeltas.assign(kMorphCount, std::vector<Vec3>(n, Vec3{0, 0, 0}));
    group.morphNormalDeltas.assign(kMorphCount, std::vector<Vec3>(n, Vec3{0, 0, 0}));
    group.morphMap.assign(n, 0);
    for (int k = 0; k < kMorphCount; ++k) {
        for (int j = 0; j < rows; ++j) {
            for (int i = 0; i < columns; ++i) {
                // Each vertex is skipped by exactly one of three successive morphs. Vertex 0 is
                // skipped by morph 0 and moved by morphs 1 and 2.
                if ((i + j + k) % 3 == 0) {
                    continue;
                }
                const size_t v =
                    static_cast<size_t>(j) * static_cast<size_t>(columns) + static_cast<size_t>(i);
                const size_t m = static_cast<size_t>(k);
                const float fk = static_cast<float>(k + 1);
                group.morphDeltas[m][v] = {0.001f * fk,
                                           0.002f * std::sin(0.3f * static_cast<float>(i)),
                                           0.001f * std::cos(0.2f * static_cast<float>(j))};
                group.morphNormalDeltas[m][v] = {0.0f, 0.05f * fk, -0.01f};
                // Byte k of the map holds k + 1 when morph k moves the vertex, and 0 otherwise.
                // Vertex 0 ends as 0x00030200. A 32-bit entry has room for four morphs at most.
                group.morphMap[v] |= static_cast<uint32_t>(k + 1) << (8 * k);
            }
        }
    }
}

// Reads the normals, so it must run after FillGrid. The vector (nz, 0, -nx) is perpendicular to
// the normal, and cannot be zero because the grid's normals have a positive z.
void FillTangents(GroupPlan& group) {
    group.tangents.reserve(group.positions.size());
    for (const Vec3& normal : group.normals) {
        group.tangents.push_back(Normalized(normal[2], 0.0f, -normal[0]));
    }
}

// The 65 joints: small rotations about varied axes, translations spread over
// a body-sized box (file axes).
std::vector<JointItem> Joints() {
    std::vector<JointItem> joints;
    for (int b = 0; b < kJointCount; ++b) {
        // Half the rotation angle in radians, from 0 to 0.6. Joints 0, 13, 26 and so on get no
        // rotation.
        const float half = 0.05f * static_cast<float>(b % 13);
        const Vec3 axis =
            Normalized(1.0f + static_cast<float>(b % 3), 0.5f * static_cast<float>(b % 5), 1.0f);
        const float s = std::sin(half);
        // A unit quaternion, x, y, z then w, followed by the translation. It has unit length
        // because the axis does.
        joints.push_back({axis[0] * s, axis[1] * s, axis[2] * s, std::cos(half),
                          0.02f * static_cast<float>(b % 9 - 4), 0.03f * static_cast<float>(b % 7),
                          -0.025f * static_cast<float>(b)});
    }
    return joints;
}

// The first pair is blank, so "smile" sits at 1, the number FillMorphs stores in the map for morph
// 0.
std::vector<std::pair<std::string, std::string>> MorphNames() {
    return {{"", ""}, {"smile", "base"}, {"frown", "base"}, {"blink", "base"}};
}

} // namespace

GroupPlan LargeGroup(int vertexCount, bool withBones) {
    // A remainder is dropped: 7,500 vertices make 25 rows, but 7,550 would make 25 as well. At
    // least 600 vertices are needed for the two rows the grid must have.
    const int rows = vertexCount / kGridColumns;
    GroupPlan group;
    group.name = "body";
    group.opacity = 255;
    FillGrid(group, kGridColumns, rows, 0.0f);
    if (withBones) {
        FillSkin(group, kGridColumns, rows);
    }
    FillMorphs(group, kGridColumns, rows);
    FillTangents(group);
    return group;
}

std::vector<uint8_t> LargeContainer(int vertexCount, bool withBones) {
    ContainerPlan plan;
    plan.resourceName = withBones ? "bench_large_tslocator_gmdc" : "bench_nobones_tslocator_gmdc";
    // Joints and skin go in together or not at all, since the skin's bone map names all 65 joints.
    if (withBones) {
        plan.joints = Joints();
    }
    plan.groups.push_back(LargeGroup(vertexCount, withBones));
    plan.morphNamePairs = MorphNames();
    return gmdc_test::BuildContainer(plan);
}

std::vector<uint8_t> GroupsContainer(int groupCount) {
    // Five sections a list (positions, normals, UVs, bone indices, weights)
    // and fewer than 200 sections in all.
    constexpr int kSectionsPerList = 5;
    constexpr int kMaxLists = 199 / kSectionsPerList;
    // 199 / 5 gives 39 lists, or 195 sections. 200 groups therefore share 39 lists, while 37
    // groups get one each.
    const int listCount = groupCount < kMaxLists ? groupCount : kMaxLists;
    constexpr int kColumns = 20, kRows = 15; // 300 vertices

    std::vector<P1Section> p1;
    std::vector<P2Section> p2;
    std::vector<uint32_t> boneMap;
    for (int l = 0; l < listCount; ++l) {
        GroupPlan patch;
        // Each sheet is 0.19 wide, so steps of 0.3 keep neighbouring patches apart.
        FillGrid(patch, kColumns, kRows, 0.3f * static_cast<float>(l));
        FillSkin(patch, kColumns, kRows);
        boneMap = patch.boneMap;
        P2Section list;
        // Must equal kColumns * kRows, the length of the arrays pushed below.
        list.vertexCount = kGroupVertexCount;
        for (int s = 0; s < kSectionsPerList; ++s) {
            // The indices are taken before this list's sections are pushed, so p1.size() is still
            // the first of them: list 2 refers to sections 10 to 14. Exactly kSectionsPerList
            // sections must follow.
            list.items.push_back(static_cast<int32_t>(p1.size() + static_cast<size_t>(s)));
        }
        p1.push_back(gmdc_test::Vec3Section(gmdc_test::chunk::kVertex, patch.positions));
        p1.push_back(gmdc_test::Vec3Section(gmdc_test::chunk::kNormal, patch.normals));
        p1.push_back(gmdc_test::Vec2Section(gmdc_test::chunk::kUv, patch.uvs));
        p1.push_back(gmdc_test::WordSection(gmdc_test::chunk::kBoneIndex, patch.boneBytes));
        p1.push_back(gmdc_test::WeightSection(patch.weights, patch.weightsPerVertex));
        p2.push_back(list);
    }
    const std::vector<uint32_t> faces = GridFaces(kColumns, kRows);
    std::vector<P3Section> p3;
    for (int g = 0; g < groupCount; ++g) {
        P3Section group;
        // Groups beyond the last list start again at the first: with 39 lists, group 39 uses list
        // 0. One face array fits them all because every list has the same grid.
        group.linkIndex = static_cast<uint32_t>(g % listCount);
        char name[32];
        std::snprintf(name, sizeof name, "group_%03d", g);
        group.name = name;
        group.faces = faces;
        group.opacity = 255;
        group.boneItems = boneMap;
        p3.push_back(std::move(group));
    }
    const std::vector<JointItem> joints = Joints();
    ContainerWriter w(4);
    w.Head().ResourceName("bench_groups_tslocator_gmdc");
    w.P1Part(p1).P2Part(p2).P3Part(p3);
    w.JointBlock(joints).MorphNamePairs({}).Mesh(gmdc_test::MeshSection{});
    // One default section for each joint.
    w.TrailingSections(std::vector<gmdc_test::MeshSection>(joints.size()));
    return w.bytes();
}

namespace {

// Maps (1, 2, 3) to (-1, 3, 2). Swapping two axes and negating the third is a pure rotation, so
// triangles keep their winding and their corners can be copied in file order. Being linear, it
// serves for deltas as well as positions.
Vec3 HostAxes(const Vec3& file) {
    return {-file[0], file[2], file[1]};
}

} // namespace

void BuildLargeModelDirectly(msModel* model, const GroupPlan& group) {
    const size_t n = group.positions.size();
    const size_t triangles = group.faces.size() / 3;
    // Converted once, as all the meshes and every corner reuse them.
    std::vector<Vec3> normals(n);
    for (size_t v = 0; v < n; ++v) {
        normals[v] = HostAxes(group.normals[v]);
    }
    // Pass -1 makes the base mesh and each later pass a full copy for one morph. The size is cast
    // to int because -1 compared with an unsigned size would turn into a huge number and the loop
    // would never run.
    for (int k = -1; k < static_cast<int>(group.morphDeltas.size()); ++k) {
        msMesh* mesh = msModel_GetMeshAt(model, msModel_AddMesh(model));
        for (size_t v = 0; v < n; ++v) {
            const int index = msMesh_AddVertex(mesh);
            msVertex* vertex = msMesh_GetVertexAt(mesh, index);
            msVertexEx* vertexEx = msMesh_GetVertexExAt(mesh, index);
            Vec3 position = HostAxes(group.positions[v]);
            if (k >= 0) {
                const Vec3 delta = HostAxes(group.morphDeltas[static_cast<size_t>(k)][v]);
                for (size_t c = 0; c < 3; ++c) {
                    // Morph meshes hold finished positions, base plus delta, not the deltas
                    // themselves.
                    position[c] += delta[c];
                }
            }
            msVertex_SetVertex(vertex, position.data());
            const Bytes4& bones =
                group.boneBytes.empty() ? Bytes4{0xFF, 0xFF, 0xFF, 0xFF} : group.boneBytes[v];
            msVertex_SetBoneIndex(vertex, k >= 0 ? 255 : bones[0]);
            for (int slot = 0; slot < 3; ++slot) {
                msVertexEx_SetBoneIndices(vertexEx, slot,
                                          k >= 0 ? -1 : bones[static_cast<size_t>(slot)]);
                // The base mesh gets a fixed 30 in each slot; the group's own weights are not read
                // here.
                msVertexEx_SetBoneWeights(vertexEx, slot, k >= 0 ? 0 : 30);
            }
        }
        for (size_t t = 0; t < triangles; ++t) {
            const int index = msMesh_AddTriangle(mesh);
            msTriangle* triangle = msMesh_GetTriangleAt(mesh, index);
            msTriangleEx* triangleEx = msMesh_GetTriangleExAt(mesh, index);
            // Indices are narrowed to 16 bits, so the group may have at most 65,536 vertices. The
            // largest index at 60,000 is 59,999.
            const unsigned short corners[3] = {static_cast<unsigned short>(group.faces[3 * t]),
                                               static_cast<unsigned short>(group.faces[3 * t + 1]),
                                               static_cast<unsigned short>(group.faces[3 * t + 2])};
            msTriangle_SetVertexIndices(triangle, corners);
            if (k < 0) {
                msTriangle_SetSmoothingGroup(triangle, 1);
            }
            for (int c = 0; c < 3; ++c) {
                // Morph meshes get the base normals too; the morph normal deltas play no part.
                msTriangleEx_SetNormal(triangleEx, c, normals[corners[c]].data());
                msTriangleEx_SetTexCoord(triangleEx, c, group.uvs[corners[c]].data());
            }
        }
    }
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    return gmdc_test::WriteFileBytes(path, bytes);
}

int64_t FileSize(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

std::string ImportPath(const std::string& path, msModel* model, gmdc::importer::BlendGroups blend) {
    // The importer takes a container whole, as the plug-in reads it.
    const gmdc::WholeFile read =
        gmdc::ReadWholeFile(path.c_str(), std::vector<unsigned char>().max_size());
    if (!read.ok()) {
        return "cannot read " + path;
    }
    const gmdc::importer::ImportContextPtr context = gmdc::importer::NewImportContext();
    if (!context) {
        return "no import context";
    }
    const char* text = gmdc::importer::ImportBytes(*context, read.value().data(),
                                                   read.value().size(), model, blend)
                           .text;
    // The text is copied into the returned string before the context and the file's bytes are
    // released. Null has to be handled apart, as a string cannot be built from it.
    return text != nullptr ? text : std::string();
}

msModel* ImportFile(const std::string& path, std::string* error) {
    msModel* model = msHost_CreateModel();
    if (model == nullptr) {
        *error = "no model";
        return nullptr;
    }
    *error = ImportPath(path, model);
    // Any text at all counts as failure, and the model is then freed here. On success it passes to
    // the caller, who must free it with msHost_FreeModel.
    if (!error->empty()) {
        msHost_FreeModel(model);
        return nullptr;
    }
    return model;
}

#if GMDC_BENCH_EXPORT
std::string ExportPath(msModel* model, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return "cannot create " + path;
    }
    // Declared outside the block so that it outlives the context and the sink. Both are gone
    // before the file is closed, and any text has been copied by then.
    std::string result;
    {
        const gmdc::exporter::ExportContextPtr context = gmdc::exporter::NewExportContext();
        gmdc::exporter::FileSink sink(file);
        const char* text = context
                               ? gmdc::exporter::ExportModel(*context, model, path.c_str(), sink)
                               : "no export context";
        if (text != nullptr) {
            result = text;
        }
    }
    // The file is closed even after a failed export. Closing flushes the last buffered bytes and
    // so can fail by itself, for example on a full disk, but an earlier export text takes
    // precedence.
    if (std::fclose(file) != 0 && result.empty()) {
        result = "cannot close " + path;
    }
    return result;
}

std::string ExportPathDurably(msModel* model, const std::string& path) {
    const gmdc::exporter::ExportContextPtr context = gmdc::exporter::NewExportContext();
    if (!context)
        return "no export context";
    gmdc::DurableFile file(path.c_str(), "gmdc-bench");
    if (file.Stream() == nullptr)
        return "cannot create a file beside " + path;
    const char* text = gmdc::exporter::ExportToFile(*context, model, path.c_str(), file.Stream());
    if (text != nullptr)
        return text;
    // Reached only when the export gave no text; a failed export returns before Finish is called.
    if (!file.Finish().ok())
        return "cannot write " + path;
    return "";
}
#endif

std::string MakeWorkFolder() {
    if (const char* given = std::getenv("GMDC_BENCH_DIR"); given != nullptr && *given != '\0') {
        // The result is ignored because mkdir also fails when the folder already exists; the check
        // below decides. Only the last part of the path is made, so a missing parent gives an
        // empty result.
        mkdir(given, 0755);
        struct stat info;
        return stat(given, &info) == 0 && S_ISDIR(info.st_mode) ? std::string(given)
                                                                : std::string();
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/gmdc-bench-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable copy with its own
    // terminating null.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return mkdtemp(buffer.data()) != nullptr ? std::string(buffer.data()) : std::string();
}

} // namespace gmdc_bench
