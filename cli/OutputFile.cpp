// Temporary file, complete write, rename into place; removal on failure.
#include "OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Image.h"

namespace {

// Attempts at a fresh temporary name before giving up.
constexpr int NameAttempts = 100;

ImageError Failure(const std::string& path, const char* what, int error) {
  return ImageError(path + ": " + what + " (" + std::strerror(error) + ")");
}

// "dir/.name.velbrook-<pid>-<n>": hidden, beside the target.
std::string TemporaryName(const std::string& path, int attempt) {
  // The folder part keeps its slash: "out/a.png" in process 812 gives "out/.a.png.velbrook-812-0"
  // first. Without a slash the name is relative to the current folder.
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + base + ".velbrook-" + std::to_string(getpid()) + "-" +
         std::to_string(attempt);
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  for (int attempt = 0; attempt < NameAttempts && descriptor_ < 0; ++attempt) {
    temporaryPath_ = TemporaryName(path_, attempt);
    // O_EXCL makes open fail on a name that exists, so another file is never overwritten.
    descriptor_ = open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a taken name is worth another attempt; after any other error errno is kept for the
    // throw below.
    if (descriptor_ < 0 && errno != EEXIST) break;
  }
  if (descriptor_ < 0) throw Failure(path_, "cannot create the output file", errno);
}

OutputFile::~OutputFile() {
  if (!committed_) Discard();
}

void OutputFile::Write(const uint8_t* data, size_t size) {
  // write may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (size > 0) {
    const ssize_t written = write(descriptor_, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A return of 0 sets no errno, so a full disk is reported. The value is saved before
      // Discard, whose calls can change errno.
      const int error = written < 0 ? errno : ENOSPC;
      Discard();
      throw Failure(path_, "cannot write the output file", error);
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void OutputFile::Commit() {
  const int descriptor = descriptor_;
  // Cleared before close, so that Discard cannot close the same number again when close fails.
  descriptor_ = -1;
  if (close(descriptor) != 0) {
    const int error = errno;
    Discard();
    throw Failure(path_, "cannot write the output file", error);
  }
  // Renamed only after close, which can still report a failed write.
  if (std::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    Discard();
    throw Failure(path_, "cannot replace the output file", error);
  }
  committed_ = true;
}

void OutputFile::Discard() {
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
  if (!temporaryPath_.empty()) unlink(temporaryPath_.c_str());
  // Emptying the path makes a second Discard, from the destructor after a failed Write or Commit,
  // do nothing.
  temporaryPath_.clear();
}

void WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  OutputFile file(path);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}
