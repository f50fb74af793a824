# libFuzzer targets of the kernels that check their input and of the outline
# readers and the normalization: every tests/fuzz/*_fuzzer.cpp that no other rules file makes (the
# fill's own is tests/interior_mesh_fuzz.cmake). Made only in a build configured with
# OUTLINEMESH_FUZZ (clang), in which the host, the unit archive the targets
# call and the readers all carry fuzzer coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer (cmake/sanitizers.cmake); the library itself is
# untouched. Each target has a seed corpus in tests/fuzz/<name>_corpus, which
# ctest replays once; scripts/fuzz.sh runs every target for a bounded time.
if(OUTLINEMESH_FUZZ)
  file(GLOB OUTLINEMESH_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzzer.cpp)
  list(REMOVE_ITEM OUTLINEMESH_FUZZ_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/interior_mesh_fuzzer.cpp)
  foreach(source ${OUTLINEMESH_FUZZ_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE outlinemesh_units outlinemesh_host)
    # The targets of the tool's own libraries (the readers, the
    # normalization) link them, made here when the tools are not built.
    set(library "")
    if(name STREQUAL "outline_input_fuzzer" OR name STREQUAL "svg_reader_fuzzer")
      set(library outline_input)
      set(folder outline_input)
    elseif(name STREQUAL "outline_normalize_fuzzer")
      set(library outline_normalize)
      set(folder normalize)
    endif()
    if(library)
      if(NOT TARGET ${library})
        add_subdirectory(${PROJECT_SOURCE_DIR}/tools/${folder} ${CMAKE_BINARY_DIR}/${library}_for_fuzz)
      endif()
      target_link_libraries(${name} PRIVATE ${library})
    else()
      # A kernel target: the shared entry points call its FuzzKernel.
      target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/kernel_fuzz_main.cpp)
    endif()
    string(REGEX REPLACE "_fuzzer$" "" stem ${name})
    add_test(NAME ${name}_corpus COMMAND ${name} -runs=0 ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${stem}_corpus)
    add_dependencies(fuzz_targets ${name})
  endforeach()
endif()
