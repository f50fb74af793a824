# robust_predicates_test checks the exact predicates against GMP integers; GMP
# is linked into this test only, never into the library. The test evaluates
# the literal float32 forms itself, so it needs the library's floating-point
# rules.
if(TARGET robust_predicates_test)
  find_library(OUTLINEMESH_GMP_LIBRARY gmp REQUIRED)
  find_library(OUTLINEMESH_GMPXX_LIBRARY gmpxx REQUIRED)
  target_compile_options(robust_predicates_test PRIVATE -ffp-contract=off -fno-fast-math)
  target_link_libraries(robust_predicates_test PRIVATE ${OUTLINEMESH_GMPXX_LIBRARY} ${OUTLINEMESH_GMP_LIBRARY})
endif()
