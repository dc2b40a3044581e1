# Libraries of the Windows cross-build. Debian ships no mingw build of Boost or
# GoogleTest, so both are built here, for mingw, from Debian's own sources:
#
# - Boost::thread: the win32 sources of Boost.Thread from Debian's source
#   package of the installed Boost headers (same version), fetched once by
#   scripts/setup.sh into the user's cache. The headers are Debian's
#   /usr/include/boost, which work unchanged for mingw; the cross compiler
#   sees that one directory and nothing else of /usr/include.
# - GTest::gtest, GTest::gtest_main: from /usr/src/googletest (Debian's
#   googletest, which libgtest-dev brings).

set(deps_dir "${CMAKE_BINARY_DIR}/_deps")

# Only the Boost headers of the machine, not the rest of /usr/include, whose
# glibc headers would shadow mingw's.
set(boost_include "${deps_dir}/boost-include")
if(NOT EXISTS "${boost_include}/boost/version.hpp")
  file(MAKE_DIRECTORY "${boost_include}")
  file(CREATE_LINK /usr/include/boost "${boost_include}/boost" SYMBOLIC)
endif()

# Debian's source package of those headers, unpacked by scripts/setup.sh
# (cmake/fetch-boost-thread.sh); configuring never downloads, so the build
# works offline once the sources are there.
execute_process(
  COMMAND "${CMAKE_CURRENT_LIST_DIR}/boost-source-dir.sh"
  OUTPUT_VARIABLE boost_source OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(boost_source)
list(GET boost_source 2 boost_default_src)
set(VELBROOK_BOOST_SOURCE_DIR "${boost_default_src}" CACHE PATH
  "Debian's Boost source for the Windows build, as cmake/fetch-boost-thread.sh unpacks it")
set(boost_src "${VELBROOK_BOOST_SOURCE_DIR}")
set(boost_thread_src "${boost_src}/boost/libs/thread/src")
if(NOT EXISTS "${boost_src}/unpacked")
  message(FATAL_ERROR "Boost.Thread's sources for the Windows build are not in "
    "${boost_src}: run scripts/setup.sh once (with the network), which fetches "
    "them, or set VELBROOK_BOOST_SOURCE_DIR to where they are.")
endif()

# The static library as Boost's own build makes it for Windows: the win32
# thread sources, tss_pe.cpp for thread-exit clean-up in a static library,
# future.cpp; chrono used header-only, so no Boost.Chrono library is needed.
add_library(velbrook_boost_thread STATIC
  "${boost_thread_src}/win32/thread.cpp"
  "${boost_thread_src}/win32/thread_primitives.cpp"
  "${boost_thread_src}/win32/tss_pe.cpp"
  "${boost_thread_src}/future.cpp")
target_include_directories(velbrook_boost_thread SYSTEM PUBLIC
  "${boost_include}")
target_compile_definitions(velbrook_boost_thread
  PRIVATE BOOST_THREAD_BUILD_LIB BOOST_USE_WINDOWS_H WIN32_LEAN_AND_MEAN
  PUBLIC BOOST_THREAD_USE_LIB BOOST_CHRONO_HEADER_ONLY)
target_compile_options(velbrook_boost_thread PRIVATE -w)
add_library(Boost::thread ALIAS velbrook_boost_thread)

set(gtest_src /usr/src/googletest/googletest)
if(VELBROOK_BUILD_TESTS AND EXISTS "${gtest_src}/src/gtest-all.cc")
  add_library(velbrook_gtest STATIC "${gtest_src}/src/gtest-all.cc")
  target_include_directories(velbrook_gtest SYSTEM PUBLIC "${gtest_src}/include")
  target_include_directories(velbrook_gtest PRIVATE "${gtest_src}")
  target_compile_options(velbrook_gtest PRIVATE -w)
  add_library(velbrook_gtest_main STATIC "${gtest_src}/src/gtest_main.cc")
  target_link_libraries(velbrook_gtest_main PUBLIC velbrook_gtest)
  add_library(GTest::gtest ALIAS velbrook_gtest)
  add_library(GTest::gtest_main ALIAS velbrook_gtest_main)
endif()
