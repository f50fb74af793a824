# interior_mesh_glyphs_test reads DejaVu glyphs through the outline_input
# library and runs them through the normal build and the build with literal
# predicates (tests/literal_predicates.cmake makes that second library).
if(TARGET interior_mesh_glyphs_test)
  if(NOT TARGET outline_input)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tools/outline_input ${CMAKE_BINARY_DIR}/outline_input_for_tests)
  endif()
  target_link_libraries(interior_mesh_glyphs_test PRIVATE outline_input)
  target_compile_definitions(interior_mesh_glyphs_test PRIVATE
    OUTLINE_INPUT_FONT_DIR="/usr/share/fonts/truetype/dejavu")
  # Made by tests/literal_predicates.cmake; both references are resolved when
  # the build is generated.
  add_dependencies(interior_mesh_glyphs_test outlinemesh_literal_predicates)
  target_compile_definitions(interior_mesh_glyphs_test PRIVATE
    OUTLINEMESH_LITERAL_LIBRARY="$<TARGET_FILE:outlinemesh_literal_predicates>")
endif()
