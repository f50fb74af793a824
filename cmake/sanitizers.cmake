# Instrumented test builds. Each of them compiles and links everything it
# builds (host, tests, tools, the unit archive and the library variants the
# tests load) with one set of runtime checks; the production library keeps a
# clean, freestanding twin, outlinemesh_clean, for the hygiene test.
#
#   OUTLINEMESH_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer,
#                         every finding fatal (scripts/test-sanitizers.sh)
#   OUTLINEMESH_TSAN      ThreadSanitizer (scripts/test-tsan.sh)
#   OUTLINEMESH_FUZZ      libFuzzer coverage on top of OUTLINEMESH_SANITIZE,
#                         and the fuzz targets of fuzz/ (clang only,
#                         scripts/fuzz.sh)
option(OUTLINEMESH_TSAN "Build host, tests and a test-only library with ThreadSanitizer" OFF)
option(OUTLINEMESH_FUZZ "Build the libFuzzer targets (clang; implies OUTLINEMESH_SANITIZE)" OFF)

if(OUTLINEMESH_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OUTLINEMESH_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(OUTLINEMESH_SANITIZE ON CACHE BOOL "" FORCE)
endif()
if(OUTLINEMESH_SANITIZE AND OUTLINEMESH_TSAN)
  message(FATAL_ERROR "OUTLINEMESH_SANITIZE and OUTLINEMESH_TSAN need separate build folders")
endif()

set(OUTLINEMESH_INSTRUMENT_FLAGS "")
if(OUTLINEMESH_SANITIZE)
  list(APPEND OUTLINEMESH_INSTRUMENT_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang's function-type check compares C++ function types across the
    # library's table of host functions, which is a C calling contract: the
    # library declares each host function with its own parameter types (a
    # frame chain accessor answers FrameRecord**, the host's void**), as it
    # must for a host that is not C++ at all.
    list(APPEND OUTLINEMESH_INSTRUMENT_FLAGS -fno-sanitize=function)
  endif()
endif()
if(OUTLINEMESH_TSAN)
  list(APPEND OUTLINEMESH_INSTRUMENT_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(OUTLINEMESH_FUZZ)
  # Coverage for the fuzzer everywhere; only the fuzz targets link its main.
  list(APPEND OUTLINEMESH_INSTRUMENT_FLAGS -fsanitize=fuzzer-no-link)
endif()

if(OUTLINEMESH_INSTRUMENT_FLAGS)
  set(OUTLINEMESH_INSTRUMENTED ON)
  # Directory-wide, so that every target made from here on carries them.
  add_compile_options(${OUTLINEMESH_INSTRUMENT_FLAGS})
  add_link_options(${OUTLINEMESH_INSTRUMENT_FLAGS})
else()
  set(OUTLINEMESH_INSTRUMENTED OFF)
endif()
