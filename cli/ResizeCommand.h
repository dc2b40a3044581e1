// `velbrook resize IN OUT (--width W | --height H | --scale P)...
// [--sharpness smoother|normal|sharper] [--module PATH]`: resizes an image
// file through the real plug-in module, driven by our host exactly as the
// host application's scripting drives it: "first step", the document
// resized, "second step".
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// The module could not be loaded, or it reported a failure: one line for
// the user.
struct ModuleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Usage and option descriptions for --help.
extern const char* const ResizeHelp;

// Runs the command on the words after "resize"; returns the exit code.
// Throws UsageError or ImageError for bad input, and ModuleError when the
// module cannot be loaded or reports a failure (the caller reports them).
int RunResize(const std::vector<std::string>& words);
