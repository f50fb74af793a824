# svg_reader_test reads SVG through the outline_input library, measures
# covered areas with the clipper and compares real icons with a real SVG
# renderer (rsvg-convert, librsvg2-bin) through the PNGs it writes (libpng).
if(TARGET svg_reader_test)
  if(NOT TARGET outline_input)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tools/outline_input ${CMAKE_BINARY_DIR}/outline_input_for_tests)
  endif()
  find_package(PNG REQUIRED)
  find_library(POLYCLIPPING_LIBRARY polyclipping REQUIRED)
  target_link_libraries(svg_reader_test PRIVATE outline_input PNG::PNG ${POLYCLIPPING_LIBRARY})
endif()
