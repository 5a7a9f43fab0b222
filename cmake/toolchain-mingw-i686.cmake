# Cross build of the plug-ins for 32-bit Windows with Debian's mingw-w64 (i686):
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(GMDC_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${GMDC_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${GMDC_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${GMDC_MINGW_PREFIX}-windres)
find_program(GMDC_DLLTOOL ${GMDC_MINGW_PREFIX}-dlltool REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${GMDC_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 arithmetic in single precision, so float results match the 64-bit Linux
# build bit for bit (x87 keeps extended precision in registers).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# No compiler runtime DLLs beside the plug-ins: libgcc and libstdc++ go in
# statically, and the C runtime is the system's msvcrt.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# The target runs under wine on the build machine.
find_program(GMDC_WINE wine)
if(GMDC_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GMDC_WINE})
endif()
