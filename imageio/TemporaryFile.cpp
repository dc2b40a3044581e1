/*
 * Lets a reader take bytes at any offset from memory, a regular file or a stream. The constructor
 * settles the place once: a `spool_` still at -1 afterwards means the input is read where it lies.
 * For a stream, Available appends pieces to the spool and ReadAt serves only what has been
 * appended, so Available must come first. Callers' offsets count from the input's start; `start_`
 * converts them to spool offsets.
 */
#include "TemporaryFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "ImageErrors.h"

namespace velbrook::imageio {

int UnnamedFile(std::string& folder) {
  const char* directory = std::getenv("TMPDIR");
  folder = directory != nullptr && *directory != '\0' ? directory : "/tmp";
  int descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = folder + "/velbrook-XXXXXX";
    // mkostemp fills in the X's inside `name` itself, so unlink below gets the real name.
    descriptor = mkostemp(&name[0], O_CLOEXEC);
    if (descriptor >= 0) unlink(name.c_str());
  }
  return descriptor;
}

bool ReadAt(int descriptor, uint64_t at, void* out, size_t count) {
  auto* bytes = static_cast<uint8_t*>(out);
  for (size_t done = 0; done < count;) {
    const ssize_t got = pread(descriptor, bytes + done, count - done, static_cast<off_t>(at + done));
    // Zero is the end of the file, negative an error; `out` may be partly filled by then.
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

namespace {

// Pieces in which a pipe is copied to its temporary file.
constexpr size_t kSpoolStep = size_t{1} << 18;

std::string Amount(uint64_t bytes) {
  return bytes % (uint64_t{1} << 30) == 0 ? std::to_string(bytes >> 30) + " GiB"
                                          : std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

SeekableInput::SeekableInput(ByteSource& source, const char* format, uint64_t maxSpooled,
                             PathUse path, PieceCheck check)
    : source_(source), format_(format), maxSpooled_(maxSpooled), check_(std::move(check)),
      memory_(source.memory()),
      file_(source.regularFile()), start_(source.offset()) {
  // A library opening Path() sees the file from byte 0, so kOpened needs the input to begin there.
  if (memory_ != nullptr || (file_ >= 0 && (path == PathUse::kNone || source.fileStart() == 0))) return;
  std::string folder;
  spool_ = UnnamedFile(folder);
  if (spool_ < 0) {
    throw ImageError(source_.name() + ": cannot make a temporary file in " + folder +
                         " to read the " + format_ + " file from a pipe (" + std::strerror(errno) + ")",
                     ImageProblem::kOutput);
  }
}

SeekableInput::~SeekableInput() {
  // `file_` is the source's descriptor and stays open.
  if (spool_ >= 0) close(spool_);
}

uint64_t SeekableInput::Available(uint64_t end) {
  // In place, `end` is ignored and the whole size returned.
  if (spool_ < 0) return *source_.size();
  std::vector<uint8_t> piece(kSpoolStep);
  while (!ended_ && start_ + spooled_ < end) {
    if (spooled_ >= maxSpooled_) {
      throw FileError(ImageProblem::kTooLarge, source_.name(), format_,
                      "more than " + Amount(maxSpooled_) + " through a pipe; read it from a file");
    }
    // Whole pieces are asked for, so the result can pass `end`: with `start_` 8 and `end` 100, a
    // full first piece gives 262152. An `end` of 0 reads nothing.
    const size_t got = source_.Read(piece.data(), piece.size());
    if (got == 0) {
      ended_ = true;
    } else if (pwrite(spool_, piece.data(), got, static_cast<off_t>(spooled_)) !=
               static_cast<ssize_t>(got)) {
      throw ImageError(source_.name() + ": cannot write the temporary file that holds the " +
                           format_ + " file read from a pipe (" + std::strerror(errno) + ")",
                       ImageProblem::kOutput);
    } else {
      spooled_ += got;
      if (check_) check_(start_ + spooled_);
    }
  }
  return start_ + spooled_;
}

bool SeekableInput::ReadAt(uint64_t at, void* out, size_t count) const {
  if (memory_ != nullptr) {
    // Subtracting, not adding, keeps a huge `count` from wrapping round.
    if (at > *source_.size() || count > *source_.size() - at) return false;
    std::memcpy(out, memory_ + at, count);
    return true;
  }
  if (spool_ < 0) return imageio::ReadAt(file_, source_.fileStart() + at, out, count);
  // Bytes before `start_` were never copied.
  return at >= start_ && imageio::ReadAt(spool_, at - start_, out, count);
}

// The spool has no name in its folder; this path works only while the descriptor is open.
std::string SeekableInput::Path() const {
  if (memory_ != nullptr) return {};
  return "/proc/self/fd/" + std::to_string(spool_ >= 0 ? spool_ : file_);
}

}  // namespace velbrook::imageio
