// The library entry routine of a plug-in: it does no work and reports success
// for every notification.
#if defined(_WIN32)
#include "windows_system.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
#endif
