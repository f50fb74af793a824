# OUTLINEMESH_BROKEN_VECTOR_RESTORE (Windows build, by hand): vector_state_test
# runs against a variant of the library whose AbortWrapper leaves out the
# loads of XMM6-XMM15, to see the test fail without them.
option(OUTLINEMESH_BROKEN_VECTOR_RESTORE "Point vector_state_test at a library without the vector register restore" OFF)
if(TARGET vector_state_test AND WIN32 AND OUTLINEMESH_BROKEN_VECTOR_RESTORE)
  outlinemesh_library(outlinemesh_broken_vector_restore DEFINITIONS OUTLINEMESH_BROKEN_VECTOR_RESTORE=1)
  set_target_properties(outlinemesh_broken_vector_restore PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_dependencies(vector_state_test outlinemesh_broken_vector_restore)
  target_compile_definitions(vector_state_test PRIVATE
    OUTLINEMESH_VECTOR_STATE_LIBRARY_NAME="outlinemesh_broken_vector_restore.dll")
endif()
