// Reading an input front to back through one fixed buffer.
#include "ByteSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Image.h"

namespace velbrook::imageio {

namespace {

// One buffer per input: large enough that a file costs few system calls,
// small beside any image.
constexpr size_t kBufferBytes = size_t{1} << 18;

// `error` is passed in by value, so building the message cannot change the errno being reported.
ImageError CannotRead(const std::string& name, int error) {
  return ImageError(name + ": cannot read the file (" + std::strerror(error) +
                    ")");
}

// Gives no value for a pipe or a device, or when fstat fails; the source then has an unknown
// length and regularFile() returns -1.
std::optional<uint64_t> RegularFileSize(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(status.st_size);
}

}  // namespace

std::unique_ptr<ByteSource> ByteSource::OpenFile(const std::string& path,
                                                 const Cancellation& cancellation) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw CannotRead(path, errno);
  return std::unique_ptr<ByteSource>(
      new ByteSource(descriptor, true, path, RegularFileSize(descriptor), cancellation));
}

std::unique_ptr<ByteSource> ByteSource::OpenDescriptor(int descriptor, std::string name,
                                                       const Cancellation& cancellation) {
  const std::optional<uint64_t> size = RegularFileSize(descriptor);
  return std::unique_ptr<ByteSource>(
      new ByteSource(descriptor, false, std::move(name), size, cancellation));
}

// An empty vector's data() may be null, which would read as "no memory":
// empty memory points at a byte of its own.
namespace {
const uint8_t kNoBytes = 0;
}  // namespace

// Memory always sets size_, so Peek and Next dereference it without a test once memory_ is
// non-null. That pointer is what tells the two kinds of source apart.
ByteSource::ByteSource(const uint8_t* data, size_t size, std::string name,
                       const Cancellation& cancellation)
    : name_(std::move(name)),
      cancellation_(&cancellation),
      size_(size),
      memory_(data != nullptr ? data : &kNoBytes) {}

ByteSource::ByteSource(int descriptor, bool owned, std::string name,
                       std::optional<uint64_t> size, const Cancellation& cancellation)
    : name_(std::move(name)),
      cancellation_(&cancellation),
      size_(size),
      descriptor_(descriptor),
      owned_(owned),
      buffer_(new uint8_t[kBufferBytes]) {
  if (size_) {
    // A seek of 0 reports the position without moving it. A 1000-byte file already read to 200
    // gets fileStart_ 200 and size_ 800, so offset_ counts from where this source begins; a
    // position past the end gives size 0.
    const off_t start = lseek(descriptor, 0, SEEK_CUR);
    fileStart_ = start > 0 ? static_cast<uint64_t>(start) : 0;
    size_ = *size_ > fileStart_ ? *size_ - fileStart_ : 0;
  }
}

ByteSource::~ByteSource() {
  if (owned_) close(descriptor_);
}

// `bound` counts from the input's start, not from offset_, and replaces the earlier one.
void ByteSource::Limit(uint64_t bound, const std::string& why) {
  bound_ = bound;
  boundReason_ = why;
}

// With bound_ 100 and offset_ 90, a request for 20 is cut to 10, and the next one throws. A
// request for 0 never throws, even at the bound.
size_t ByteSource::Allowed(size_t count) {
  if (count == 0) return 0;
  if (offset_ >= bound_) throw ImageError(name_ + ": " + boundReason_, ImageProblem::kDamaged);
  return static_cast<size_t>(std::min<uint64_t>(count, bound_ - offset_));
}

size_t ByteSource::ReadDescriptor(uint8_t* out, size_t count) {
  while (true) {
    const ssize_t got = read(descriptor_, out, count);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) throw CannotRead(name_, errno);
    // A signal ends a wait on a pipe that gives nothing more.
    cancellation_->ThrowIfRequested();
  }
}

// Overwrites the whole buffer, so call it only when start_ == end_, or unread bytes are lost.
size_t ByteSource::Fill() {
  start_ = 0;
  end_ = ReadDescriptor(buffer_.get(), kBufferBytes);
  return end_;
}

size_t ByteSource::Peek(const uint8_t** data, size_t count) {
  count = std::min(count, kPeekBytes);
  if (memory_ != nullptr) {
    *data = memory_ + offset_;
    return static_cast<size_t>(std::min<uint64_t>(count, *size_ - offset_));
  }
  // Short reads (a pipe) are gathered until `count` bytes or the end.
  if (end_ - start_ < count) {
    // Moving the unread bytes to the front makes room behind them, but drops those already handed
    // out, so an Unread after this gives back nothing.
    std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
    while (end_ < count) {
      const size_t got = ReadDescriptor(buffer_.get() + end_, kBufferBytes - end_);
      if (got == 0) break;
      end_ += got;
    }
  }
  *data = buffer_.get() + start_;
  return std::min(count, end_ - start_);
}

size_t ByteSource::Next(const uint8_t** data, size_t count) {
  count = Allowed(count);
  if (memory_ != nullptr) {
    *data = memory_ + offset_;
    count = static_cast<size_t>(std::min<uint64_t>(count, *size_ - offset_));
  } else {
    // Refilling only an empty buffer keeps each piece contiguous, so a piece may be shorter than
    // asked before the input ends.
    if (start_ == end_ && Fill() == 0) return 0;
    *data = buffer_.get() + start_;
    count = std::min(count, end_ - start_);
    start_ += count;
  }
  offset_ += count;
  return count;
}

// Call it straight after Next: start_ and offset_ step back together, and Read's direct path moves
// only offset_.
void ByteSource::Unread(size_t count) {
  count = static_cast<size_t>(std::min<uint64_t>(count, offset_));
  if (memory_ == nullptr) {
    count = std::min(count, start_);
    start_ -= count;
  }
  offset_ -= count;
}

size_t ByteSource::Read(uint8_t* out, size_t count) {
  count = Allowed(count);
  size_t done = 0;
  while (done < count) {
    const size_t wanted = count - done;
    size_t got = 0;
    // Buffered bytes must go out first to keep the order. With 100 buffered, a Read of 600000
    // copies those, then reads 599900 directly; a remainder below kBufferBytes goes through the
    // buffer.
    if (memory_ == nullptr && start_ == end_ && wanted >= kBufferBytes) {
      got = ReadDescriptor(out + done, wanted);
      // Next advances offset_ itself; the direct path must do it here.
      offset_ += got;
    } else {
      const uint8_t* from = nullptr;
      got = Next(&from, wanted);
      if (got > 0) std::memcpy(out + done, from, got);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace velbrook::imageio
