// The containers and host models the benchmarks and the memory probe run on,
// made at the format's limits by the container builder (tools/fixtures) and the importer.
//
// Cases:
//  - "large": one group on a 300-column grid (vertexCount a multiple of 300,
//    60,000 at most) with about 1.65 triangles a vertex (99,168 at 60,000),
//    three skin weights a vertex over the 65 joints of the standard skeleton,
//    three morphs with normal deltas and a morph map, and a tangent array.
//  - "nobones": the same group without joints or skin data, so the exporter
//    writes the combined mesh (block C).
//  - "groups": many groups of 300 vertices; groups share element lists when
//    there are more groups than the 200-section P1 table can give lists of
//    their own (up to 39 lists of five sections).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "container_builder.h"
#include "host_model.h"
#include "import_driver.h"

namespace gmdc_bench {

constexpr int kLargeVertexCount = 60000;
constexpr int kGridColumns = 300;
constexpr int kGroupVertexCount = 300;
constexpr int kJointCount = 65;
constexpr int kMorphCount = 3;

// The one group of "large" (withBones) or "nobones", in file axes.
gmdc_test::GroupPlan LargeGroup(int vertexCount, bool withBones);
std::vector<uint8_t> LargeContainer(int vertexCount, bool withBones);
std::vector<uint8_t> GroupsContainer(int groupCount);

// Writes bytes to path; false when the file cannot be written whole.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// The size of the file at path, or -1.
int64_t FileSize(const std::string& path);

// Adds to model the meshes an import of LargeContainer(vertexCount, true)
// makes (base mesh and three morph meshes, no bones, no comments), straight
// from the group's arrays, with the model library calls the importer makes for
// them: the host's own share of that import.
void BuildLargeModelDirectly(msModel* model, const gmdc_test::GroupPlan& group);

// Imports the container at path into model as the importer's Run does: the
// file's bytes read with one fread, then imported from memory through a new
// context. Returns "" when the import gives no text, else the text (or why the
// file could not be read).
std::string ImportPath(const std::string& path, msModel* model,
                       gmdc::importer::BlendGroups blend = gmdc::importer::BlendGroups::kCreate);

// Imports the container at path into a new model, answering "Create blend
// groups?" with yes. Null, with the reason in error, when the import fails or
// returns any text.
msModel* ImportFile(const std::string& path, std::string* error);

#if GMDC_BENCH_EXPORT
// Exports model into a new file at path as the exporter's Run does: through a
// new context, straight into the file. Returns "" on success, else the text.
std::string ExportPath(msModel* model, const std::string& path);
// The same export as the exporter's command makes it: into a temporary file
// beside path through the durable writer, synced and put in place.
std::string ExportPathDurably(msModel* model, const std::string& path);
#endif

// A fresh folder for the benchmark's files: $GMDC_BENCH_DIR when set (made if
// missing), else a new folder under $TMPDIR or /tmp. Empty on failure.
std::string MakeWorkFolder();

} // namespace gmdc_bench
