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
  set(OUTLINEMESH_FUZZ_TARGETS "")
  foreach(source ${OUTLINEMESH_FUZZ_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    if(TARGET ${name})
      # Made by a rules file of its own (included before this one).
      continue()
    endif()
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
    endif()
    string(REGEX REPLACE "_fuzzer$" "" stem ${name})
    add_test(NAME ${name}_corpus COMMAND ${name} -runs=0 ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${stem}_corpus)
    list(APPEND OUTLINEMESH_FUZZ_TARGETS ${name})
  endforeach()
  # One target that builds them all, for scripts/fuzz.sh.
  add_custom_target(fuzz_targets DEPENDS ${OUTLINEMESH_FUZZ_TARGETS})
  if(TARGET interior_mesh_fuzzer)
    add_dependencies(fuzz_targets interior_mesh_fuzzer)
  endif()
endif()
