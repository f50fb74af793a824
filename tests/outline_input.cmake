# outline_input_test reads files and fonts through the outline_input library
# (tools/outline_input). The tools normally bring it; when they are switched
# off, it is built here for the test alone.
if(TARGET outline_input_test)
  if(NOT TARGET outline_input)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tools/outline_input ${CMAKE_BINARY_DIR}/outline_input_for_tests)
  endif()
  target_link_libraries(outline_input_test PRIVATE outline_input)
  target_compile_definitions(outline_input_test PRIVATE
    OUTLINE_INPUT_FONT_DIR="/usr/share/fonts/truetype/dejavu")
endif()
