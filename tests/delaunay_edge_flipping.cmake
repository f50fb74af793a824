# The flip stage's tests also run against a second unit archive in which the
# float32 in-circle test decides alone (the literal build of the library), so
# that both forms of the decision are pinned down.
add_library(outlinemesh_units_literal STATIC ${OUTLINEMESH_UNIT_SOURCES})
target_include_directories(outlinemesh_units_literal PUBLIC ${PROJECT_SOURCE_DIR})
get_target_property(OUTLINEMESH_UNIT_OPTIONS outlinemesh_units COMPILE_OPTIONS)
target_compile_options(outlinemesh_units_literal PRIVATE ${OUTLINEMESH_UNIT_OPTIONS})
target_compile_definitions(outlinemesh_units_literal PUBLIC OUTLINEMESH_UNIT_ARCHIVE=1
  OUTLINEMESH_LITERAL_PREDICATES=1)

add_executable(delaunay_edge_flipping_literal_test ${CMAKE_CURRENT_SOURCE_DIR}/delaunay_edge_flipping_test.cpp)
target_link_libraries(delaunay_edge_flipping_literal_test PRIVATE outlinemesh_host outlinemesh_units_literal
  GTest::gtest GTest::gtest_main)
target_compile_definitions(delaunay_edge_flipping_literal_test PRIVATE OUTLINEMESH_TEST_LITERAL_PREDICATES=1
  OUTLINEMESH_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
add_dependencies(delaunay_edge_flipping_literal_test outlinemesh)
gtest_discover_tests(delaunay_edge_flipping_literal_test TEST_PREFIX "literal." DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 900)
