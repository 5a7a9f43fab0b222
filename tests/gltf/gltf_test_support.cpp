/*
 * Runs the import and export plug-ins inside the test process and gmdc-host as a separate program,
 * with the file and glTF helpers the tests need around them. A plug-in call goes through Run,
 * which queues the file name as the dialog's answer, runs the plug-in on a model and collects the
 * message texts. The dialog script is shared by successive runs, so Run resets it before and
 * after. Setup failures throw, while Parse and Written record a gtest failure and still return a
 * value.
 */
#include "gltf_test_support.h"

#include "dialog_script.h"
#include "plugin_loader.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gltf_test {

ModelPtr NewModel() {
    ModelPtr model(msHost_CreateModel());
    if (!model)
        throw std::runtime_error("no model");
    return model;
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector, just as an empty file does, so callers
    // check for emptiness.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open is reported here too, since writing to an unopened stream leaves it failed.
    return static_cast<bool>(out);
}

TempDir::TempDir() {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/gmdc-gltf-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("no temporary folder");
    dir_ = pattern;
}

TempDir::~TempDir() {
    std::system(("rm -rf '" + dir_ + "'").c_str());
}

namespace {

int Run(const char* library, msModel* model, const std::string& file, bool copy,
        std::vector<std::string>* messages) {
    // Both libraries are loaded on the first call, whichever is asked for, and stay loaded for
    // later runs.
    static testing_support::LoadedPlugIn importer("vorload.so");
    static testing_support::LoadedPlugIn exporter("vorsave.so");
    const testing_support::LoadedPlugIn& plugIn =
        std::string(library) == "vorload.so" ? importer : exporter;
    if (!plugIn.ok())
        throw std::runtime_error(plugIn.error());
    hostui::Reset();
    hostui::QueueDialogAnswer(file);
    // An export works on a copy, so changes the plug-in makes to its model do not reach the
    // caller's.
    msModel* target = copy ? msHost_CopyModel(model) : model;
    int result = 0;
    {
        // The inner scope destroys the plug-in object before its model is freed.
        std::unique_ptr<HostPlugIn> object(plugIn.Create());
        result = object->Run(target);
    }
    // The plug-in may already have freed the copy; the check prevents a second free. An import's
    // model stays the caller's.
    if (copy && msHost_IsLive(target))
        msHost_FreeModel(target);
    // Texts are appended, so a vector reused between runs accumulates them. They must be read
    // before the reset below.
    for (const hostui::MessageCall& call : hostui::MessageCalls())
        if (call.text != "Create blend groups?")
            messages->push_back(call.text);
    hostui::Reset();
    return result;
}

} // namespace

int ImportContainer(const std::string& file, msModel* model, std::vector<std::string>* messages) {
    return Run("vorload.so", model, file, false, messages);
}

int ExportContainer(msModel* model, const std::string& file, std::vector<std::string>* messages) {
    return Run("vorsave.so", model, file, true, messages);
}

Outcome RunHost(const std::vector<std::string>& args) {
    return test_support::RunProgram(GMDC_HOST, args);
}

void KeepWritten(const std::string& name, const std::vector<unsigned char>& bytes) {
    const std::string dir = GMDC_GLTF_WRITTEN_DIR;
    // The result is ignored because the folder usually exists already; a real failure shows up in
    // WriteBytes.
    mkdir(dir.c_str(), 0755);
    if (!WriteBytes(dir + "/" + name, bytes))
        throw std::runtime_error("cannot keep " + name);
    tinygltf::TinyGLTF loader;
    // Images (the looks of package meshes) are checked by the validator.
    loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int,
                             const unsigned char*, int, void*) { return true; },
                          nullptr);
    tinygltf::Model gltf;
    std::string err, warn;
    // JSON text cannot begin with "gl", so two letters of the binary magic are enough.
    const bool binary = bytes.size() >= 4 && bytes[0] == 'g' && bytes[1] == 'l';
    const bool ok = binary ? loader.LoadBinaryFromMemory(&gltf, &err, &warn, bytes.data(),
                                                         static_cast<unsigned>(bytes.size()))
                           : loader.LoadASCIIFromString(&gltf, &err, &warn,
                                                        reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<unsigned>(bytes.size()), "");
    if (!ok)
        throw std::runtime_error("cannot read back " + name + ": " + err);
    // As assimp counts: each primitive once, its skin's joints when a node
    // skins it.
    size_t meshes = 0, vertices = 0, bones = 0;
    for (size_t m = 0; m < gltf.meshes.size(); ++m) {
        size_t joints = 0;
        // If several nodes skin the same mesh, the last one sets the count.
        for (const tinygltf::Node& node : gltf.nodes)
            if (node.mesh == static_cast<int>(m) && node.skin >= 0)
                joints = gltf.skins[static_cast<size_t>(node.skin)].joints.size();
        // Joints count again for each skinned primitive: two primitives under a four-joint skin
        // give 2 meshes and 8 bones.
        for (const tinygltf::Primitive& p : gltf.meshes[m].primitives) {
            ++meshes;
            vertices += gltf.accessors[static_cast<size_t>(p.attributes.at("POSITION"))].count;
            if (p.attributes.count("JOINTS_0"))
                bones += joints;
        }
    }
    std::ofstream(dir + "/" + name + ".expect")
        << meshes << " " << vertices << " " << bones << "\n";
}

tinygltf::Model Parse(const std::vector<unsigned char>& bytes) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model gltf;
    std::string err, warn;
    EXPECT_TRUE(loader.LoadBinaryFromMemory(&gltf, &err, &warn, bytes.data(),
                                            static_cast<unsigned>(bytes.size())))
        << err;
    return gltf;
}

std::vector<unsigned char> Written(tinygltf::Model& g) {
    tinygltf::TinyGLTF writer;
    std::ostringstream out;
    EXPECT_TRUE(writer.WriteGltfSceneToStream(&g, out, false, true));
    const std::string s = out.str();
    return std::vector<unsigned char>(s.begin(), s.end());
}

} // namespace gltf_test
