# CPack: the Debian package of the program, its module and libvelbrook (with
# headers, CMake package, pkg-config file and the Python module), and the
# Windows zip for the editor's users from the cross-build. `cpack --preset
# deb` and `cpack --preset windows-zip` make them (CMakePresets.json).
set(CPACK_PACKAGE_NAME velbrook)
set(CPACK_PACKAGE_VENDOR "The Velbrook developers")
set(CPACK_PACKAGE_CONTACT "The Velbrook developers <velbrook@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "exact fixed-point windowed-sinc image resizer: command line, library, Python module")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(CMAKE_CROSSCOMPILING AND WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME Velbrook-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES OFF)  # the module is built as it ships
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-distributed")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"exact fixed-point windowed-sinc image resizer
 Velbrook resamples 8-bit images with a Kaiser-windowed sinc in fixed-point
 arithmetic, the same bytes on every machine. This package holds the
 velbrook command line with the plug-in module it resizes through, the
 resampling engine as libvelbrook (shared and static, headers, CMake package
 and pkg-config file) and the Python module velbrook.")
endif()
include(CPack)
