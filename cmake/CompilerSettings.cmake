# Flags that hold for every target of the project.
#
# The engine's output is defined to the bit, and its weight tables come from
# double-precision arithmetic. GCC contracts a*b+c into one FMA by default
# whenever the target has it, which rounds once instead of twice and changes
# weights; -ffp-contract=off keeps every product and sum rounded as written,
# whatever -march a user builds with. Fast-math is never allowed for the same
# reason.
add_compile_options(-ffp-contract=off -fno-fast-math)

# Warnings on in our own code. They are errors only where the project's
# presets and CI ask for it: a user's newer compiler may warn of something
# new, and that must not stop their build.
option(VELBROOK_WERROR "Treat compiler warnings in Velbrook's code as errors" OFF)
set(VELBROOK_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor)
if(VELBROOK_WERROR)
  list(APPEND VELBROOK_WARNINGS -Werror)
endif()

function(velbrook_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${VELBROOK_WARNINGS}>)
endfunction()

# An area named in a list is a folder with its own CMakeLists.txt; one
# missing is a broken checkout, never an area to leave out.
macro(velbrook_area dir)
  if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${dir} has no CMakeLists.txt")
  endif()
  add_subdirectory(${dir})
endmacro()
