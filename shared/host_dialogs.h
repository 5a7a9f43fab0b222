// The user-facing platform calls of both plug-ins: the open and save dialogs
// and the message box. On Windows these are the real single-byte Win32
// functions; elsewhere they are our stand-ins (host/dialogs), which answer from
// a script the host sets and record every call.
#pragma once

#if defined(_WIN32)

#include "windows_system.h"

#include <commdlg.h>
#include <stddef.h>

#else

#include <stdint.h>

#define HOSTUI_API __attribute__((visibility("default")))

typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef void* HWND;
typedef void* HINSTANCE;
typedef intptr_t LPARAM;
typedef uintptr_t (*LPOFNHOOKPROC)(HWND, unsigned, uintptr_t, LPARAM);

// Our record of the open/save dialog's fields, in the Win32 member order.
typedef struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    const char* lpstrFilter;
    char* lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    char* lpstrFile;
    DWORD nMaxFile;
    char* lpstrFileTitle;
    DWORD nMaxFileTitle;
    const char* lpstrInitialDir;
    const char* lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    const char* lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    const char* lpTemplateName;
} OPENFILENAMEA;

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNO 0x00000004u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING 0x00000030u

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u

#ifdef __cplusplus
extern "C" {
#endif
HOSTUI_API int GetOpenFileNameA(OPENFILENAMEA* dialog);
HOSTUI_API int GetSaveFileNameA(OPENFILENAMEA* dialog);
HOSTUI_API int MessageBoxA(HWND owner, const char* text, const char* caption, unsigned type);
#ifdef __cplusplus
}
#endif

#endif

// The record size both plug-ins put into lStructSize: the 32-bit Windows
// layout without the reserved tail.
#define GMDC_OPENFILENAME_SIZE 76u

#if defined(_WIN32) && defined(__cplusplus) && !defined(_WIN64)
// That layout ends with lpTemplateName in the system's own headers (their
// OPENFILENAME_SIZE_VERSION_400A, which is not a constant expression).
static_assert(GMDC_OPENFILENAME_SIZE == offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR),
              "the dialog record size differs from the Windows headers' 32-bit layout");
#endif
