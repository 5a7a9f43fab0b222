// The texts the plug-ins and the glTF side name morph meshes and their morph
// names with, formatted and read in one place: "~NNMORPHMOD.k" (NN the base
// mesh's morph reference, at least two digits), the "MorphNames: FIRST
// SECOND" line of a morph mesh's comment, and the lines of a base mesh's
// comment ("ModelName:", "Opacity:", "NumSkinWgts:", "MorphRefNum:").
#pragma once

#include <cstdint>
#include <string>

namespace gmdc {

// "~NNMORPHMOD.k" for reference NN and index k, as the importer names them.
std::string MorphMeshName(long reference, long k);

// The reference of a name that is exactly such a name (digits as formatted,
// at most nine of them each); false for any other name.
bool ParseMorphMeshName(const std::string& name, long* reference, long* k);

// The comment line "MorphNames: FIRST SECOND" with its line break.
std::string MorphNamesLine(const std::string& first, const std::string& second);

// The rest of a comment's first line when the comment starts with
// "MorphNames: "; false otherwise.
bool MorphNamesOf(const std::string& comment, std::string* names);

// The first lines of a base mesh's comment, "ModelName: NAME" and
// "Opacity: N", each with its line break.
std::string ModelNameOpacityLines(const std::string& name, long opacity);

// "NumSkinWgts: N" and "MorphRefNum: N" with their line breaks.
std::string NumSkinWgtsLine(int weights);
std::string MorphRefNumLine(long reference);

// The value of a comment's first "MorphRefNum:" line, scanned as the exporter
// scans it; false when there is none or it holds no number that fits.
bool MorphReferenceOf(const std::string& comment, int32_t* reference);

} // namespace gmdc
