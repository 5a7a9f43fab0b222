// The plug-in object the host creates through CreatePlugIn. Its virtual table
// is a binary interface with the host: the destructor first, then QueryType,
// QueryTitle and Run, and no other virtual operation before them.
#pragma once

#include "host_model.h"

#if defined(_WIN32)
#define GMDC_PLUGIN_EXPORT __declspec(dllexport)
#else
#define GMDC_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

// The kind codes the host tells importers and exporters apart by.
enum : int { kImportPlugInKind = 129, kExportPlugInKind = 130 };

// Length of the title buffer every plug-in object carries.
constexpr int kPlugInTitleSize = 64;

class HostPlugIn {
  public:
    // The host destroys the object through this destructor, which also frees
    // its memory.
    virtual ~HostPlugIn() {}
    virtual int QueryType() = 0;
    virtual const char* QueryTitle() = 0;
    virtual int Run(msModel* model) = 0;
};

// The one export of each plug-in library. Returns a new object, or null when it
// cannot be allocated; no exception leaves the library.
extern "C" GMDC_PLUGIN_EXPORT HostPlugIn* CreatePlugIn();

// The signature of CreatePlugIn, for hosts that look it up at run time.
typedef HostPlugIn* (*CreatePlugInFunction)();
