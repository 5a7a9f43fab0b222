// The Windows system header as every file of ours takes it: without the
// rarely used parts of the interface and without the min and max macros.
// Only for Windows builds.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
