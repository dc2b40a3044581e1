# What `cmake --install` puts where. On Linux: the program, its module, the
# engine as libvelbrook (static and shared) with its headers under
# include/velbrook/, a CMake package (find_package(Velbrook) gives
# Velbrook::engine, the shared library, and Velbrook::engine_static) and a
# pkg-config file. The Windows cross-build installs what the editor's users
# need instead: the module, the script, the install text and the licence,
# which CPack zips (cmake/Packaging.cmake).
include(GNUInstallDirs)

if(CMAKE_CROSSCOMPILING AND WIN32)
  install(TARGETS Velbrook64 RUNTIME DESTINATION . LIBRARY DESTINATION .)
  install(FILES scripts/velbrook-resize.jsx DESTINATION .)
  # Windows line ends, whatever the checkout has, for Notepad.
  configure_file(packaging/windows/INSTALL.txt ${CMAKE_BINARY_DIR}/INSTALL.txt
    @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/INSTALL.txt DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  return()
endif()

set(velbrook_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Velbrook)

install(TARGETS velbrook RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program looks for the module here (cli/ModuleLocation.cpp).
install(TARGETS Velbrook64 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/velbrook)

install(TARGETS velbrook_engine velbrook_engine_shared EXPORT VelbrookTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY engine/include/velbrook DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(FILES ${CMAKE_BINARY_DIR}/engine/include/velbrook/Version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velbrook)

install(EXPORT VelbrookTargets NAMESPACE Velbrook:: DESTINATION ${velbrook_cmake_dir})
include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/VelbrookConfig.cmake.in
  ${CMAKE_BINARY_DIR}/VelbrookConfig.cmake
  INSTALL_DESTINATION ${velbrook_cmake_dir})
# Within one major version the engine's interface stays.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VelbrookConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VelbrookConfig.cmake
              ${CMAKE_BINARY_DIR}/VelbrookConfigVersion.cmake
  DESTINATION ${velbrook_cmake_dir})

# pkg-config finds the files relative to the .pc file's own folder, so the
# installation can be moved.
file(RELATIVE_PATH pc_prefix_from_pcdir "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
configure_file(cmake/velbrook.pc.in ${CMAKE_BINARY_DIR}/velbrook.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/velbrook.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES LICENSE README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velbrook)
