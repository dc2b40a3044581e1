// Unnamed temporary files and reading them at an offset: where a reader
// that must seek keeps what came through a pipe (TIFF, HEIF, a bottom-up
// BMP), and where an encoder that goes back in its file writes before the
// file is sent on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "ByteSource.h"

namespace velbrook::imageio {

// An unnamed temporary file in TMPDIR (or /tmp), gone when closed; `folder`
// says which folder was tried. -1 with errno set when none can be made.
int UnnamedFile(std::string& folder);

// All `count` bytes at `at` of `descriptor` (pread); false when they cannot
// all be read.
bool ReadAt(int descriptor, uint64_t at, void* out, size_t count);

// The input where it lies, for a reader that reads it at any offset:
// memory and a regular file in place, any other input (a pipe) copied to an
// unnamed temporary file only as far as the reader asks, never to memory,
// and never beyond `maxSpooled` bytes. Offsets are the input's; a pipe's
// copy begins where the source stands when this is made (what the reader
// read before, its headers, is not there).
class SeekableInput {
 public:
  // What a reader checks of a pipe's copy after each piece arrives, given
  // the input's offset the copy has reached; it throws to stop the copy.
  using PieceCheck = std::function<void(uint64_t reached)>;

  // Whether another library opens Path(): a regular file is then read in
  // place only when the input begins at its start, else copied as a pipe.
  enum class PathUse { kNone, kOpened };

  // ImageError (kOutput) naming the input when a pipe's temporary file
  // cannot be made; `format` names the file's kind in messages.
  SeekableInput(ByteSource& source, const char* format, uint64_t maxSpooled,
                PathUse path = PathUse::kNone, PieceCheck check = {});
  ~SeekableInput();
  SeekableInput(const SeekableInput&) = delete;
  SeekableInput& operator=(const SeekableInput&) = delete;

  // The bytes there are up to `end`: a pipe copied on to `end` or to its
  // end. Throws what the source throws, ImageError (kTooLarge) for a pipe
  // beyond maxSpooled, (kOutput) when the temporary file cannot be written.
  uint64_t Available(uint64_t end);
  // All `count` bytes at `at`, within what Available gave; false when they
  // cannot be read.
  bool ReadAt(uint64_t at, void* out, size_t count) const;

  // A path for the same bytes (PathUse::kOpened), empty for memory.
  std::string Path() const;
  const uint8_t* memory() const { return memory_; }
  ByteSource& source() const { return source_; }

 private:
  ByteSource& source_;
  const char* format_;
  uint64_t maxSpooled_;
  PieceCheck check_;
  const uint8_t* memory_;
  int file_;
  int spool_ = -1;
  uint64_t start_ = 0;  // the input's offset of the copy's first byte
  uint64_t spooled_ = 0;
  bool ended_ = false;
};

}  // namespace velbrook::imageio
