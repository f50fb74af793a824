# stored_results_test reads a few DejaVu glyphs through the outline_input
# library.
if(TARGET stored_results_test)
  if(NOT TARGET outline_input)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tools/outline_input ${CMAKE_BINARY_DIR}/outline_input_for_tests)
  endif()
  target_link_libraries(stored_results_test PRIVATE outline_input)
endif()
