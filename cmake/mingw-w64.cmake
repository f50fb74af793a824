# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain
# (g++-mingw-w64-x86-64). The POSIX thread model is used because the
# substitute host and GoogleTest need std::mutex and std::thread, which the
# win32 thread model of this GCC does not provide. Test programs run under
# wine (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OUTLINEMESH_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${OUTLINEMESH_MINGW_PREFIX}-gcc-posix ${OUTLINEMESH_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${OUTLINEMESH_MINGW_PREFIX}-g++-posix ${OUTLINEMESH_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${OUTLINEMESH_MINGW_PREFIX}-windres)
find_program(CMAKE_AR NAMES ${OUTLINEMESH_MINGW_PREFIX}-gcc-ar-posix ${OUTLINEMESH_MINGW_PREFIX}-ar)
find_program(CMAKE_RANLIB NAMES ${OUTLINEMESH_MINGW_PREFIX}-gcc-ranlib-posix ${OUTLINEMESH_MINGW_PREFIX}-ranlib)
find_program(OUTLINEMESH_MINGW_OBJDUMP NAMES ${OUTLINEMESH_MINGW_PREFIX}-objdump REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${OUTLINEMESH_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs are linked statically so that wine needs no toolchain DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(OUTLINEMESH_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(OUTLINEMESH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OUTLINEMESH_WINE})
endif()
