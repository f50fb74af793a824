# memory_builtins_test links the library's own byte helpers into the program,
# where they take the place of the C library's memcpy, memmove and memset.
target_sources(memory_builtins_test PRIVATE ${PROJECT_SOURCE_DIR}/frame/memory_builtins.cpp)
set_source_files_properties(${PROJECT_SOURCE_DIR}/frame/memory_builtins.cpp TARGET_DIRECTORY memory_builtins_test
  PROPERTIES COMPILE_OPTIONS "-O2;-ffreestanding;-fno-tree-loop-distribute-patterns")
