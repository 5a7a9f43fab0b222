// What the glTF tests share: models that free themselves, the model JSON as
// the measure of equality, the plug-ins run in-process, and the folder every
// glTF a test writes is copied to, with the counts an independent reader must
// find in it (checked by check-written.sh with the Khronos validator and
// assimp).
#pragma once

#include "model_host.h"
#include "model_ptr.h"
#include "model_text.h"
#include "program_run.h"

#include <tiny_gltf.h>

#include <memory>
#include <string>
#include <vector>

namespace gltf_test {

using testing_support::FirstDifference;
using testing_support::ModelJsonText;
using testing_support::ModelPtr;

ModelPtr NewModel();
// Where two texts first differ, with some context.

std::vector<unsigned char> ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// A fresh temporary folder, removed by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

// Imports a container with the real importer, "Create blend groups?" answered
// yes; Run's result, the texts of the boxes in messages.
int ImportContainer(const std::string& file, msModel* model, std::vector<std::string>* messages);
// Exports a copy of the model with the real exporter.
int ExportContainer(msModel* model, const std::string& file, std::vector<std::string>* messages);

// gmdc-host run with these arguments (the real plug-ins beside it).
using Outcome = test_support::ProgramOutcome;
Outcome RunHost(const std::vector<std::string>& args);

// Copies a glTF file the tests wrote into the checked folder as NAME (which
// ends in .gltf or .glb) and records the meshes, vertices and bones assimp must
// report for it, counted from the file's own structure.
void KeepWritten(const std::string& name, const std::vector<unsigned char>& bytes);

// A .glb as tinygltf reads it (a failure is the test's), and a glTF model
// written back as a .glb by tinygltf, as another tool would rewrite a file.
tinygltf::Model Parse(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> Written(tinygltf::Model& g);

} // namespace gltf_test
