#include "HeifInput.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "ImageErrors.h"
#include "TemporaryFile.h"

namespace velbrook::imageio {

namespace {

// Pieces in which a pipe is copied to its temporary file.
constexpr size_t kSpoolStep = size_t{1} << 18;

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

HeifInput::HeifInput(ByteSource& source)
    : source_(source), memory_(source.memory()), file_(source.regularFile()) {
  if (memory_ != nullptr || file_ >= 0) return;
  std::string folder;
  spool_ = UnnamedFile(folder);
  if (spool_ < 0) {
    throw ImageError(source_.name() + ": cannot make a temporary file in " + folder +
                         " to read the HEIF file from a pipe (" + std::strerror(errno) + ")",
                     ImageProblem::kOutput);
  }
}

HeifInput::~HeifInput() {
  if (spool_ >= 0) close(spool_);
}

const heif_reader* HeifInput::Reader() {
  static const heif_reader reader = {1, Position, Read, Seek, WaitFor};
  return &reader;
}

uint64_t HeifInput::Length() const { return spool_ >= 0 ? spooled_ : *source_.size(); }

int64_t HeifInput::Position(void* userdata) { return static_cast<int64_t>(Of(userdata).at_); }

int HeifInput::Read(void* out, size_t size, void* userdata) {
  return Of(userdata).ReadHere(out, size) ? 0 : -1;
}

int HeifInput::Seek(int64_t position, void* userdata) {
  if (position < 0) return -1;
  Of(userdata).at_ = static_cast<uint64_t>(position);
  return 0;
}

heif_reader_grow_status HeifInput::WaitFor(int64_t target, void* userdata) {
  HeifInput& input = Of(userdata);
  return target >= 0 && input.Available(static_cast<uint64_t>(target)) >= static_cast<uint64_t>(target)
             ? heif_reader_grow_status_size_reached
             : heif_reader_grow_status_size_beyond_eof;
}

bool HeifInput::ReadBytes(uint64_t at, void* out, size_t size) {
  const uint64_t kept = at_;
  at_ = at;
  const bool read = ReadHere(out, size);
  at_ = kept;
  return read;
}

bool HeifInput::ReadHere(void* out, size_t size) {
  // Each tile of a grid is read as it is decoded: a signal stops there.
  if (source_.cancellation().Requested()) {
    Keep([this] { source_.cancellation().ThrowIfRequested(); });
    return false;
  }
  if (size == 0) return true;  // libheif asks for nothing, at no address
  const uint64_t end = at_ + size;
  if (end < at_ || Available(end) < end) return false;
  bool read = true;
  if (memory_ != nullptr) {
    std::memcpy(out, memory_ + at_, size);
  } else if (spool_ >= 0) {
    read = ReadAt(spool_, at_, out, size);
  } else {
    read = ReadAt(file_, source_.fileStart() + at_, out, size);
  }
  at_ = end;
  return read;
}

uint64_t HeifInput::Available(uint64_t end) {
  if (spool_ < 0) return *source_.size();
  Keep([&] { SpoolTo(end); });
  return spooled_;
}

void HeifInput::SpoolTo(uint64_t end) {
  std::vector<uint8_t> piece(kSpoolStep);
  while (!ended_ && spooled_ < end) {
    if (spooled_ >= kMaxHeifPipeBytes) {
      throw FileError(ImageProblem::kTooLarge, source_.name(), "HEIF",
                      "more than 512 MiB through a pipe; read it from a file");
    }
    const size_t got = source_.Read(piece.data(), piece.size());
    if (got == 0) {
      ended_ = true;
      return;
    }
    if (pwrite(spool_, piece.data(), got, static_cast<off_t>(spooled_)) != static_cast<ssize_t>(got)) {
      throw ImageError(source_.name() + ": cannot write the temporary file that holds the HEIF file "
                           "read from a pipe (" + std::strerror(errno) + ")",
                       ImageProblem::kOutput);
    }
    spooled_ += got;
    CheckBoxes();
  }
}

// A size that fits what follows the header, and a type of four printable
// letters.
void HeifInput::CheckBoxes() {
  uint8_t box[16];
  while (!lastBox_ && nextBox_ + sizeof box <= spooled_) {
    if (!ReadAt(spool_, nextBox_, box, sizeof box)) break;
    const uint32_t size = BigEndian32(box);
    const uint64_t large = (uint64_t{BigEndian32(box + 8)} << 32) | BigEndian32(box + 12);
    if (!std::all_of(box + 4, box + 8, [](uint8_t c) { return c >= 0x20 && c < 0x7F; }) ||
        (size > 1 && size < 8) || (size == 1 && large < 16)) {
      throw FileError(ImageProblem::kDamaged, source_.name(), "HEIF", "a malformed box");
    }
    const uint64_t length = size == 1 ? large : size;
    // A box of size 0 runs to the end; one beyond any offset ends the checks.
    lastBox_ = size == 0 || length > UINT64_MAX - sizeof box - nextBox_;
    nextBox_ += length;
  }
}

template <typename Call>
void HeifInput::Keep(Call&& call) {
  try {
    call();
  } catch (...) {
    if (!failure_) failure_ = std::current_exception();
    ended_ = true;
  }
}

}  // namespace velbrook::imageio
