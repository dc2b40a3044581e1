// Unnamed temporary files and reading them at an offset: where a reader
// that must seek keeps what came through a pipe (TIFF, HEIF), and where an
// encoder that goes back in its file writes before the file is sent on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velbrook::imageio {

// An unnamed temporary file in TMPDIR (or /tmp), gone when closed; `folder`
// says which folder was tried. -1 with errno set when none can be made.
int UnnamedFile(std::string& folder);

// All `count` bytes at `at` of `descriptor` (pread); false when they cannot
// all be read.
bool ReadAt(int descriptor, uint64_t at, void* out, size_t count);

}  // namespace velbrook::imageio
