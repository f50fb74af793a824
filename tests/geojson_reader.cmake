# geojson_reader_test reads GeoJSON through the outline readers.
if(TARGET geojson_reader_test)
  if(NOT TARGET outline_input)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tools/outline_input ${CMAKE_BINARY_DIR}/outline_input_for_geojson_tests)
  endif()
  target_link_libraries(geojson_reader_test PRIVATE outline_input)
endif()
