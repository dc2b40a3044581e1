#include "HeifInput.h"


#include <algorithm>

#include "ImageErrors.h"
#include "TemporaryFile.h"

namespace velbrook::imageio {

namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

HeifInput::HeifInput(ByteSource& source)
    : source_(source),
      bytes_(source, "HEIF", kMaxHeifPipeBytes, SeekableInput::PathUse::kNone,
             [this](uint64_t reached) { CheckBoxes(reached); }) {}

const heif_reader* HeifInput::Reader() {
  static const heif_reader reader = {1, Position, Read, Seek, WaitFor};
  return &reader;
}

int64_t HeifInput::Position(void* userdata) { return static_cast<int64_t>(Of(userdata).at_); }

int HeifInput::Read(void* out, size_t size, void* userdata) {
  return Of(userdata).ReadHere(out, size) ? 0 : -1;
}

// A position past the end is accepted here; the next Read of any bytes there fails instead.
int HeifInput::Seek(int64_t position, void* userdata) {
  if (position < 0) return -1;
  Of(userdata).at_ = static_cast<uint64_t>(position);
  return 0;
}

heif_reader_grow_status HeifInput::WaitFor(int64_t target, void* userdata) {
  HeifInput& input = Of(userdata);
  // Each tile of a grid is asked for as it is decoded: a signal stops
  // there. libheif takes a failure here as the data's end; a read that
  // fails after this said yes ends the process (an assertion of libheif's).
  if (input.source_.cancellation().Requested()) {
    input.Keep([&input] { input.source_.cancellation().ThrowIfRequested(); });
    return heif_reader_grow_status_size_beyond_eof;
  }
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
  if (size == 0) return true;  // libheif asks for nothing, at no address
  const uint64_t end = at_ + size;
  if (end < at_ || Available(end) < end) return false;
  const bool read = bytes_.ReadAt(at_, out, size);
  at_ = end;
  return read;
}

uint64_t HeifInput::Available(uint64_t end) {
  if (!failed_) Keep([&] { bytes_.Available(end); });
  return bytes_.Available(0);
}

// A size that fits what follows the header, and a type of four printable
// letters.
void HeifInput::CheckBoxes(uint64_t reached) {
  uint8_t box[16];
  while (!lastBox_ && nextBox_ + sizeof box <= reached) {
    if (!bytes_.ReadAt(nextBox_, box, sizeof box)) break;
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
    failed_ = true;
  }
}

}  // namespace velbrook::imageio
