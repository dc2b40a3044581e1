// The input as libheif reads it, at any offset, through its reader
// callbacks: memory and a regular file where they lie, a pipe copied to an
// unnamed temporary file only as far as libheif asks (never to memory),
// each top-level box's header checked as it arrives so that what is no
// HEIF is refused at its first bad box rather than copied on.
//
// libheif is C: what a callback meets (the source's error, an
// interruption, a failed copy) must not cross it, so it is kept for the
// caller and libheif is told the read failed.
#pragma once

#include <libheif/heif.h>

#include <cstdint>
#include <exception>

#include "ByteSource.h"
#include "TemporaryFile.h"

namespace velbrook::imageio {

// What a pipe may bring before it is refused: a temporary file that large
// is far beyond any honest HEIF, and it keeps an endless stream from
// filling the temporary folder.
constexpr uint64_t kMaxHeifPipeBytes = uint64_t{512} << 20;

class HeifInput {
 public:
  // ImageError when a pipe's temporary file cannot be made.
  explicit HeifInput(ByteSource& source);
  HeifInput(const HeifInput&) = delete;
  HeifInput& operator=(const HeifInput&) = delete;

  // The callbacks, `this` their userdata.
  static const heif_reader* Reader();

  // The bytes libheif may hold of the input: all of a file or memory, what
  // came through a pipe so far.
  uint64_t Length() { return bytes_.Available(0); }

  // `size` bytes at `at`, as libheif would read them, for what libheif does
  // not tell (HeifBoxes.h); the position libheif reads from is kept.
  bool ReadBytes(uint64_t at, void* out, size_t size);

  // What a callback kept, rethrown.
  void RethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static HeifInput& Of(void* userdata) { return *static_cast<HeifInput*>(userdata); }
  static int64_t Position(void* userdata);
  static int Read(void* out, size_t size, void* userdata);
  static int Seek(int64_t position, void* userdata);
  static heif_reader_grow_status WaitFor(int64_t target, void* userdata);

  bool ReadHere(void* out, size_t size);
  uint64_t Available(uint64_t end);  // at least `end` bytes if there are
  void CheckBoxes(uint64_t reached);
  template <typename Call>
  void Keep(Call&& call);

  ByteSource& source_;
  SeekableInput bytes_;
  uint64_t at_ = 0;
  bool failed_ = false;  // a read failed: no more is copied
  uint64_t nextBox_ = 0;
  bool lastBox_ = false;  // a box of size 0 runs to the end of the file
  std::exception_ptr failure_;
};

}  // namespace velbrook::imageio
