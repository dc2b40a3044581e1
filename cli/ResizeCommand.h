// `velbrook resize` (through the real plug-in module, driven by our host as
// the host application's scripting drives it) and `velbrook resample` (the
// engine directly, with any kernel): the same files and sizes, resampled
// two ways.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velbrook::cli {

// Run the command on the words after its name; return the exit code. Throw
// UsageError or ImageError for bad input, and ModuleError when the module
// cannot be loaded or reports a failure (the caller reports them).
int RunResize(const std::vector<std::string>& words);
int RunResample(const std::vector<std::string>& words);

// `velbrook --version`: the program's and the engine library's version, and
// the version the module beside the program answers. Returns 1 when that
// module cannot be loaded.
int PrintVersion(std::ostream& out);

}  // namespace velbrook::cli
