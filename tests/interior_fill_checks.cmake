# Test programs that check fills with tests/interior_fill_checks.h decide the
# centroids of slivers exactly with GMP; GMP is linked into the tests only.
# (The Windows build leaves these programs out.)
foreach(name interior_mesh_properties_test interior_mesh_glyphs_test literal_predicates_differential_test
        interior_mesh_bad_input_test)
  if(TARGET ${name})
    find_library(OUTLINEMESH_GMP_LIBRARY gmp REQUIRED)
    find_library(OUTLINEMESH_GMPXX_LIBRARY gmpxx REQUIRED)
    target_link_libraries(${name} PRIVATE ${OUTLINEMESH_GMPXX_LIBRARY} ${OUTLINEMESH_GMP_LIBRARY})
  endif()
endforeach()
# The differential test loads the build with literal predicates next to the
# normal one (tests/literal_predicates.cmake makes it).
if(TARGET literal_predicates_differential_test)
  add_dependencies(literal_predicates_differential_test outlinemesh_literal_predicates)
  target_compile_definitions(literal_predicates_differential_test PRIVATE
    OUTLINEMESH_LITERAL_LIBRARY="$<TARGET_FILE:outlinemesh_literal_predicates>")
endif()
