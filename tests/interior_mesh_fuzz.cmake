# The libFuzzer target of BuildInteriorMesh (tests/fuzz/interior_mesh_fuzzer.cpp),
# made only when the compiler is clang. It links its own copy of the library
# sources, compiled as the unit archive is but with coverage for the fuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer; the library itself stays
# freestanding. The seed corpus lives in tests/fuzz/interior_mesh_corpus and
# ctest replays it once. A run writes what it finds into the first directory
# it is given, so give it a work directory of its own:
#   mkdir work && cp tests/fuzz/interior_mesh_corpus/* work/
#   interior_mesh_fuzzer -fork=8 -max_total_time=600 -timeout=20 work
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT WIN32)
  set(OUTLINEMESH_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all)
  add_library(outlinemesh_units_interior_fuzz STATIC ${OUTLINEMESH_UNIT_SOURCES})
  target_include_directories(outlinemesh_units_interior_fuzz PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(outlinemesh_units_interior_fuzz PRIVATE -ffp-contract=off -fno-fast-math -fno-exceptions
    -fno-rtti -funwind-tables -fasynchronous-unwind-tables -fsanitize=fuzzer-no-link ${OUTLINEMESH_FUZZ_SANITIZERS})
  target_compile_definitions(outlinemesh_units_interior_fuzz PUBLIC OUTLINEMESH_UNIT_ARCHIVE=1)

  add_executable(interior_mesh_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/interior_mesh_fuzzer.cpp)
  target_compile_options(interior_mesh_fuzzer PRIVATE -fsanitize=fuzzer ${OUTLINEMESH_FUZZ_SANITIZERS})
  target_link_options(interior_mesh_fuzzer PRIVATE -fsanitize=fuzzer ${OUTLINEMESH_FUZZ_SANITIZERS})
  find_library(OUTLINEMESH_GMP_LIBRARY gmp REQUIRED)
  find_library(OUTLINEMESH_GMPXX_LIBRARY gmpxx REQUIRED)
  target_link_libraries(interior_mesh_fuzzer PRIVATE outlinemesh_units_interior_fuzz outlinemesh_host
    ${OUTLINEMESH_GMPXX_LIBRARY} ${OUTLINEMESH_GMP_LIBRARY})
  add_test(NAME interior_mesh_fuzz_corpus
    COMMAND interior_mesh_fuzzer -runs=0 ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/interior_mesh_corpus)
  add_dependencies(fuzz_targets interior_mesh_fuzzer)
endif()
