// `velbrook resample IN OUT --width W --height H [--kernel K] [--radius R]
// [--beta B] [--format F] [--quality Q]`: resizes an image file (PNG, JPEG,
// PPM, PAM) with the engine directly, on two worker threads with its two
// scratch sets, as the module's render step does.
#pragma once

#include <string>
#include <vector>

// Usage and option descriptions for --help.
extern const char* const ResampleHelp;

// Runs the command on the words after "resample"; returns the exit code.
// Throws UsageError or ImageError for bad input (the caller reports them).
int RunResample(const std::vector<std::string>& words);
