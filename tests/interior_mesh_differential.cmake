# interior_mesh_differential_test runs the library as built next to a second
# build that keeps the fill's plain internal steps (insertion sorts, a scan
# per de-duplicated edge, zero-filled scratch arrays, chains and fans in their
# fixed blocks), and compares outputs, host calls and reports. It reads glyph
# inputs through outline_input.
outlinemesh_library(outlinemesh_reference DEFINITIONS OUTLINEMESH_REFERENCE_STEPS=1)
# The same pair for the build with literal float32 predicates
# (tests/literal_predicates.cmake), whose flips are not always improvements:
# there flips meet edges that already exist and leave fans that disagree.
outlinemesh_library(outlinemesh_literal_reference DEFINITIONS OUTLINEMESH_REFERENCE_STEPS=1
  OUTLINEMESH_LITERAL_PREDICATES=1)
if(TARGET interior_mesh_differential_test)
  if(NOT TARGET outline_input)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tools/outline_input ${CMAKE_BINARY_DIR}/outline_input_for_tests)
  endif()
  add_dependencies(interior_mesh_differential_test outlinemesh_reference outlinemesh_literal_predicates
    outlinemesh_literal_reference)
  target_link_libraries(interior_mesh_differential_test PRIVATE outline_input)
  target_compile_definitions(interior_mesh_differential_test PRIVATE
    OUTLINEMESH_PRODUCTION_LIBRARY="$<TARGET_FILE:outlinemesh>"
    OUTLINEMESH_REFERENCE_LIBRARY="$<TARGET_FILE:outlinemesh_reference>"
    OUTLINEMESH_LITERAL_LIBRARY="$<TARGET_FILE:outlinemesh_literal_predicates>"
    OUTLINEMESH_LITERAL_REFERENCE_LIBRARY="$<TARGET_FILE:outlinemesh_literal_reference>")
endif()
