// Where `velbrook resize` finds the plug-in module when --module names none:
// beside the program (the build tree, an unpacked folder), else in the
// library folder of the installation the program belongs to, found from the
// program's own location so that an installation can be moved.
#pragma once

#include <filesystem>

namespace velbrook::cli {

// The first of the two places that holds the module; the one beside the
// program when neither does (the error then names it).
std::filesystem::path DefaultModulePath();

}  // namespace velbrook::cli
