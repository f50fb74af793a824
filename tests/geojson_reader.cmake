# geojson_reader_test reads GeoJSON through the outline readers the tools
# build.
if(TARGET geojson_reader_test)
  target_link_libraries(geojson_reader_test PRIVATE outline_input)
endif()
