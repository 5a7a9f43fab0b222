// The plug-in object the host creates through CreatePlugIn. Its virtual table
// is a binary interface with the host: the destructor first, then QueryType,
// QueryTitle and Run, and no other virtual operation before them.
#pragma once

#include "host_model.h"

#if defined(_WIN32)
#define GMDC_PLUGIN_EXPORT __declspec(dllexport)
// The host calls the object's operations with its compiler's member calling
// convention.
#define GMDC_PLUGIN_CALL __thiscall
// The host calls the library's one export as a C function with the C calling
// convention, whatever the compiler's default.
#define GMDC_PLUGIN_ENTRY __cdecl
#else
#define GMDC_PLUGIN_EXPORT __attribute__((visibility("default")))
#define GMDC_PLUGIN_CALL
#define GMDC_PLUGIN_ENTRY
#endif

// The kind codes the host tells importers and exporters apart by.
enum : int { kImportPlugInKind = 129, kExportPlugInKind = 130 };

// Length of the title buffer every plug-in object carries.
constexpr int kPlugInTitleSize = 64;

#if defined(_WIN32)

// The host's compiler lays the table out as: slot 0 its scalar deleting
// destructor (one flags argument; bit 0 set: free the memory after destroying),
// then QueryType, QueryTitle and Run, all thiscall. GCC would give a virtual
// destructor two slots, so slot 0 is declared as the operation it is, and the
// destructor is not virtual: the object is only ever destroyed through slot 0.
class HostPlugIn {
  public:
    virtual void* GMDC_PLUGIN_CALL DestroyPlugIn(unsigned flags) = 0;
    virtual int GMDC_PLUGIN_CALL QueryType() = 0;
    virtual const char* GMDC_PLUGIN_CALL QueryTitle() = 0;
    virtual int GMDC_PLUGIN_CALL Run(msModel* model) = 0;

  protected:
    ~HostPlugIn() {}
};
static_assert(sizeof(HostPlugIn) == sizeof(void*), "the table pointer is all of the base");

// Base of the plug-in classes: implements slot 0 for the class Derived, which
// CreatePlugIn allocates with (nothrow) new.
template <class Derived> class HostPlugInObject : public HostPlugIn {
  public:
    void* GMDC_PLUGIN_CALL DestroyPlugIn(unsigned flags) override {
        static_assert(sizeof(Derived) == sizeof(void*) + kPlugInTitleSize,
                      "the object is the table pointer and the title");
        Derived* self = static_cast<Derived*>(this);
        self->~Derived();
        if (flags & 1u)
            ::operator delete(static_cast<void*>(self));
        return self;
    }
};

#else

class HostPlugIn {
  public:
    // The host destroys the object through this destructor, which also frees
    // its memory.
    virtual ~HostPlugIn() {}
    virtual int QueryType() = 0;
    virtual const char* QueryTitle() = 0;
    virtual int Run(msModel* model) = 0;
};

// Base of the plug-in classes; the virtual destructor does all on this target.
template <class Derived> using HostPlugInObject = HostPlugIn;

#endif

// The one export of each plug-in library. Returns a new object, or null when it
// cannot be allocated; no exception leaves the library.
extern "C" GMDC_PLUGIN_EXPORT HostPlugIn* GMDC_PLUGIN_ENTRY CreatePlugIn();

// The signature of CreatePlugIn, for hosts that look it up at run time.
typedef HostPlugIn*(GMDC_PLUGIN_ENTRY* CreatePlugInFunction)();
