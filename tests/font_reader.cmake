# font_reader_test shapes text with the outline readers and runs the built
# tool to see its warnings.
if(TARGET font_reader_test)
  target_link_libraries(font_reader_test PRIVATE outlinemesh_tool outline_input)
  target_compile_definitions(font_reader_test PRIVATE OUTLINEMESH_CLI="$<TARGET_FILE:outlinemesh_cli>")
  add_dependencies(font_reader_test outlinemesh_cli)
endif()
