# outlinemesh_cli_test runs the built command-line tool end to end and reads
# its files back (nlohmann-json for the glTF, libpng for the pictures,
# outline_input for expected counts); the report of a run is checked through
# the tool's library.
if(TARGET outlinemesh_cli_test AND TARGET outlinemesh_cli)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(PNG REQUIRED)
  target_link_libraries(outlinemesh_cli_test PRIVATE outline_input outlinemesh_tool nlohmann_json::nlohmann_json
    PNG::PNG)
  target_compile_definitions(outlinemesh_cli_test PRIVATE
    OUTLINEMESH_CLI="$<TARGET_FILE:outlinemesh_cli>"
    OUTLINEMESH_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples"
    OUTLINEMESH_FONT_DIR="/usr/share/fonts/truetype/dejavu"
    OUTLINEMESH_VERSION="${PROJECT_VERSION}")
  add_dependencies(outlinemesh_cli_test outlinemesh_cli)
endif()
