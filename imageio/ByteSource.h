// The bytes of one input, read front to back as a decoder asks for them:
// from a file, from a descriptor that need not be seekable (standard
// input, a pipe), or from memory. Nothing is read before it is asked for,
// and nothing past a limit the reader sets once the header has told it how
// long the file can be, so a hostile or endless input (/dev/zero) costs
// a fixed buffer and a bounded read, never memory in proportion to what it
// claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Cancellation.h"

namespace velbrook::imageio {

class ByteSource {
 public:
  // The file at `path`; ImageError naming it when it cannot be opened.
  // A read that a signal cuts short ends with Interrupted when `cancellation`
  // was requested, so a wait on a pipe heeds it.
  static std::unique_ptr<ByteSource> OpenFile(
      const std::string& path, const Cancellation& cancellation = Cancellation::Never());
  // An open descriptor (standard input, say), not closed by the source;
  // `name` is what messages call it.
  static std::unique_ptr<ByteSource> OpenDescriptor(
      int descriptor, std::string name,
      const Cancellation& cancellation = Cancellation::Never());
  // Bytes in memory, which must outlive the source; its readers poll
  // `cancellation` all the same.
  ByteSource(const uint8_t* data, size_t size, std::string name,
             const Cancellation& cancellation = Cancellation::Never());

  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  const std::string& name() const { return name_; }
  // What the readers poll, besides the source itself, to stop early.
  const Cancellation& cancellation() const { return *cancellation_; }

  // The input's length when it is known before reading it: memory, and a
  // regular file (its size when opened).
  std::optional<uint64_t> size() const { return size_; }
  // Bytes handed out so far.
  uint64_t offset() const { return offset_; }

  // The first bytes, up to `count` (fewer only when the input is shorter),
  // without consuming them; the next Read starts with them all the same.
  // `count` is at most kPeekBytes.
  size_t Peek(const uint8_t** data, size_t count);
  static constexpr size_t kPeekBytes = 64;

  // Up to `count` bytes into `out`; fewer only at the end of the input.
  // Large reads from a descriptor go straight into `out`.
  size_t Read(uint8_t* out, size_t count);
  // The next bytes as they lie in the source's buffer (or in memory): up
  // to `count`, at least one unless the input has ended (then 0). They are
  // consumed and stay valid until the next call.
  size_t Next(const uint8_t** data, size_t count);
  // Gives back the last `count` bytes of the last Next, which the next
  // read hands out again: a reader that took more than its file (libjpeg
  // is handed whole pieces) leaves what follows the file's end unread.
  void Unread(size_t count);

  // No byte beyond the first `bound` is ever read: asking for more throws
  // ImageError with "<name>: <why>". A reader sets a bound for its header
  // first, then one for the whole file once the header says how long the
  // file can be.
  void Limit(uint64_t bound, const std::string& why);

  // For a reader that must seek (TIFF): the bytes in memory, or null.
  const uint8_t* memory() const { return memory_; }
  // The descriptor of a regular file and where the input starts in it, for
  // reading at any offset with pread; -1 for memory and for a pipe.
  int regularFile() const { return size_ && memory_ == nullptr ? descriptor_ : -1; }
  uint64_t fileStart() const { return fileStart_; }

 private:
  ByteSource(int descriptor, bool owned, std::string name,
             std::optional<uint64_t> size, const Cancellation& cancellation);
  size_t Allowed(size_t count);  // count cut to the limit; throws at it
  size_t Fill();                 // descriptor: refills buffer_, 0 at end
  size_t ReadDescriptor(uint8_t* out, size_t count);

  std::string name_;
  const Cancellation* cancellation_ = &Cancellation::Never();
  std::optional<uint64_t> size_;
  uint64_t offset_ = 0;
  uint64_t bound_ = UINT64_MAX;
  std::string boundReason_;

  // Memory
  const uint8_t* memory_ = nullptr;
  // Descriptor: buffer_[start_, end_) is read but not yet handed out.
  int descriptor_ = -1;
  bool owned_ = false;
  uint64_t fileStart_ = 0;  // a regular file's offset when opened
  std::unique_ptr<uint8_t[]> buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
};

}  // namespace velbrook::imageio
