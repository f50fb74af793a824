# What `cmake --install` puts under the prefix:
#
#   lib/liboutlinemesh.so               the kernel library (bin/outlinemesh.dll on Windows)
#   lib/liboutlinemesh_host.so*         the substitute host (a static archive on Windows)
#   include/outlinemesh/{host,frame}/   the host's headers and the frame headers they use
#   bin/outlinemesh                     the command-line tool
#   lib/cmake/outlinemesh/              find_package(outlinemesh): outlinemesh::host and
#                                       OUTLINEMESH_LIBRARY_PATH
#   lib/pkgconfig/outlinemesh.pc        pkg-config; its `library` variable is the kernel library
#
# and the Debian package (cpack -G DEB) holds the same files under /usr.
# Components, for `cmake --install build --component NAME`: library (the
# kernel library alone, e.g. to ship beside an extension module), host (the
# host's shared library), development (headers, name link, package files)
# and tool.
include(CMakePackageConfigHelpers)

# The kernel library is loaded by path, never linked: it is copied as built
# (no name link, no run path to rewrite), so the installed file is the very
# binary the hygiene check inspected.
install(FILES $<TARGET_FILE:outlinemesh> DESTINATION ${OUTLINEMESH_KERNEL_INSTALL_DIR} COMPONENT library)
if(TARGET outlinemesh_cli)
  install(TARGETS outlinemesh_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  # The example the tool meshes when it is given no input.
  install(FILES ${PROJECT_SOURCE_DIR}/examples/letters.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/outlinemesh/examples COMPONENT tool)
endif()

# The CMake package. Paths in it are relative to where it is installed, so an
# installed tree (or the unpacked Debian package) may be moved.
set(OUTLINEMESH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/outlinemesh)
if(WIN32)
  set(OUTLINEMESH_KERNEL_FILE_NAME outlinemesh.dll)
else()
  set(OUTLINEMESH_KERNEL_FILE_NAME liboutlinemesh.so)
endif()
set(OUTLINEMESH_KERNEL_RELATIVE_PATH ${OUTLINEMESH_KERNEL_INSTALL_DIR}/${OUTLINEMESH_KERNEL_FILE_NAME})
install(EXPORT outlinemeshTargets NAMESPACE outlinemesh:: DESTINATION ${OUTLINEMESH_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/outlinemeshConfig.cmake.in
  ${PROJECT_BINARY_DIR}/outlinemeshConfig.cmake
  INSTALL_DESTINATION ${OUTLINEMESH_CMAKE_DIR}
  PATH_VARS OUTLINEMESH_KERNEL_RELATIVE_PATH)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/outlinemeshConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/outlinemeshConfig.cmake ${PROJECT_BINARY_DIR}/outlinemeshConfigVersion.cmake
  DESTINATION ${OUTLINEMESH_CMAKE_DIR} COMPONENT development)

# pkg-config, for the shared host only. The prefix is found from the file's
# own folder (${pcfiledir}), so this file too may be moved with its tree.
if(NOT WIN32)
  file(RELATIVE_PATH OUTLINEMESH_PC_PREFIX_FROM_PCDIR
    /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" OUTLINEMESH_PC_PREFIX_FROM_PCDIR "${OUTLINEMESH_PC_PREFIX_FROM_PCDIR}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/outlinemesh.pc.in ${PROJECT_BINARY_DIR}/outlinemesh.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/outlinemesh.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT development)
endif()

# The Debian package: everything above under /usr, its dependencies read off
# the shared libraries its binaries use.
if(NOT WIN32)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME outlinemesh)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "outlinemesh developers")
  set(CPACK_PACKAGE_CONTACT "outlinemesh developers <outlinemesh@localhost>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "geometry kernels that turn 2D outlines into meshes, their host library and command-line tool")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The shlibs entry of the host's shared library, for packages built on it.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  include(CPack)
endif()
