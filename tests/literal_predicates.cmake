# A second build of the library whose side tests evaluate the float32
# expressions literally, for tests that compare it with the normal build.
outlinemesh_library(outlinemesh_literal_predicates DEFINITIONS OUTLINEMESH_LITERAL_PREDICATES=1)
if(TARGET interior_mesh_test)
  add_dependencies(interior_mesh_test outlinemesh_literal_predicates)
  target_compile_definitions(interior_mesh_test PRIVATE
    OUTLINEMESH_LITERAL_LIBRARY="$<TARGET_FILE:outlinemesh_literal_predicates>")
endif()
