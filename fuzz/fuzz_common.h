// What the fuzz targets share: input bytes as a readable file, the failure
// report that makes the fuzzer keep an input, and a model that frees itself.
#pragma once

#include "model_ptr.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "host_model.h"
#include "model_host.h"

namespace gmdc_fuzz {

// A seekable read-only stream over the bytes (which must outlive it), or a
// temporary file holding them where a memory stream cannot be had. Never null:
// a stream that cannot be made at all is reported as a finding.
std::FILE* OpenInput(const uint8_t* data, size_t size);

// Reports a broken expectation with the text that came back and aborts, which
// the fuzzer and the replayer both count as a finding.
[[noreturn]] void Fail(const char* what, const char* text);

// Checks a text a plug-in returned: terminated within a sane length and not
// empty (a plug-in says "no text" with a null pointer).
void CheckText(const char* text);

// For comparing two builds input by input (scripts/differential): when
// GMDC_DIGEST_OUT names a file, appends one line to it, the label and an
// FNV-1a digest of the bytes. Nothing happens otherwise.
void Digest(const char* label, const void* bytes, size_t size);
void DigestText(const char* label, const char* text); // "(none)" for null
void DigestModel(const char* label, msModel* model);  // its model JSON text

using testing_support::ModelPtr;

// A new empty model; a model that cannot be made is a finding.
ModelPtr NewModel();

} // namespace gmdc_fuzz
