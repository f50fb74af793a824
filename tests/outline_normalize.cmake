# outline_normalize_test cleans outlines with the normalization library and
# meshes them through the tool's pipeline (MeshOutline).
if(TARGET outline_normalize_test)
  if(TARGET outlinemesh_tool)
    target_link_libraries(outline_normalize_test PRIVATE outline_normalize outlinemesh_tool)
  else()
    set_target_properties(outline_normalize_test PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endif()
