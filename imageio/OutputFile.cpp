// Choosing how an output is written from what its name is, and each way of
// writing it.
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>

#include "Image.h"

namespace velbrook::imageio {

namespace {

// Symlinks followed before giving up, as the kernel's own limit.
constexpr int kMaxSymlinks = 40;
// Attempts at a fresh temporary name before giving up.
constexpr int kNameAttempts = 100;
// The name limit when the folder does not say (every Linux file system's).
constexpr long kDefaultNameMax = 255;

// Failures to create the output are about the name the user gave (exit 2),
// unless the system is out of room or failing (exit 1).
[[noreturn]] void FailCreating(const std::string& path, int error) {
  const std::string message =
      path + ": cannot create the output file (" + std::strerror(error) + ")";
  ImageError failure(message, ImageProblem::kRequest);
  switch (error) {
    case ENOSPC: case EDQUOT: case EIO: case ENOMEM: case EMFILE: case ENFILE:
      failure.problem = ImageProblem::kOutput;
      break;
    default: break;
  }
  failure.systemError = error;
  throw failure;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Target {
  std::string path;
  bool exists = false;
  bool throughProc = false;  // a descriptor's link: /dev/stdout, /proc/self/fd/N
  struct stat status {};
};

// The file `path` names once its symlinks are followed: the file itself,
// or the name a dangling symlink points at. Links under /proc stand for
// open descriptors, not for names; the resolution stops there.
Target Resolve(const std::string& path) {
  Target target;
  target.path = path;
  for (int hop = 0;; ++hop) {
    if (target.path.rfind("/proc/", 0) == 0) {
      target.throughProc = true;
      return target;
    }
    if (lstat(target.path.c_str(), &target.status) != 0) {
      if (errno != ENOENT) FailCreating(path, errno);
      return target;
    }
    if (!S_ISLNK(target.status.st_mode)) {
      target.exists = true;
      return target;
    }
    if (hop == kMaxSymlinks) FailCreating(path, ELOOP);
    std::string link(PATH_MAX, '\0');
    const ssize_t length = readlink(target.path.c_str(), link.data(), link.size());
    if (length < 0) FailCreating(path, errno);
    link.resize(static_cast<size_t>(length));
    target.path = link[0] == '/' ? link : FolderOf(target.path) + link;
  }
}

// ".<name>.velbrook-<pid>-<n>", the name shortened as far as the folder's
// name limit requires.
std::string TemporaryName(int folder, const std::string& base, int attempt) {
  const std::string suffix =
      ".velbrook-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
  long limit = fpathconf(folder, _PC_NAME_MAX);
  if (limit <= 0) limit = kDefaultNameMax;
  const size_t room = static_cast<size_t>(limit) - suffix.size() - 1;
  return "." + base.substr(0, room) + suffix;
}

// linkat through /proc names an O_TMPFILE file without privileges; without
// /proc, such a file could never be named, so none is made.
bool CanLinkUnnamed() { return access("/proc/self/fd", X_OK) == 0; }

std::string ProcName(int descriptor) {
  return "/proc/self/fd/" + std::to_string(descriptor);
}

// The old file's owner and group where the process may set them (fchown
// fails for another owner unless privileged; the group alone may still
// work), then its permission bits (after fchown, which clears set-id bits).
void KeepIdentity(int descriptor, const struct stat& old) {
  if (fchown(descriptor, old.st_uid, old.st_gid) != 0) {
    (void)!fchown(descriptor, static_cast<uid_t>(-1), old.st_gid);
  }
  (void)!fchmod(descriptor, old.st_mode & 07777);
}

// fsync means nothing for a pipe or a terminal; those answer EINVAL.
bool SyncFailed(int descriptor) {
  return fsync(descriptor) != 0 && errno != EINVAL && errno != EROFS &&
         errno != ENOTSUP;
}

// The outputs not yet committed, for AbandonUnfinishedOutputs.
std::mutex gOpenMutex;
std::set<OutputFile*>& Open() {
  static std::set<OutputFile*> open;
  return open;
}

}  // namespace

OutputFile::OutputFile(std::string path, const Cancellation& cancellation)
    : path_(std::move(path)), cancellation_(cancellation) {
  if (path_ == "-") {
    kind_ = Kind::kStandardOutput;
    descriptor_ = STDOUT_FILENO;
    return;
  }
  // What the name leads to, through every link: only a plain file is
  // replaced, and only when following the links by hand reaches that very
  // file (not a descriptor's link such as /dev/stdout); everything else is
  // opened as it is.
  struct stat followed {};
  const bool exists = stat(path_.c_str(), &followed) == 0;
  if (!exists && errno != ENOENT) FailCreating(path_, errno);
  try {
    if (!exists) {
      OpenReplacement(Resolve(path_).path, false, followed);
      return;
    }
    if (S_ISDIR(followed.st_mode)) FailCreating(path_, EISDIR);
    if (S_ISREG(followed.st_mode) && followed.st_nlink <= 1) {
      const Target target = Resolve(path_);
      if (target.exists && !target.throughProc && target.status.st_dev == followed.st_dev &&
          target.status.st_ino == followed.st_ino) {
        OpenReplacement(target.path, true, target.status);
        return;
      }
    }
    // A descriptor's link is written from its start and never cut short:
    // whoever opened it decided about what it held.
    const bool inPlace = S_ISREG(followed.st_mode) && !Resolve(path_).throughProc;
    OpenDirect(path_, inPlace ? Kind::kInPlace : Kind::kStream);
  } catch (...) {
    Discard();
    throw;
  }
}

void OutputFile::OpenReplacement(const std::string& target, bool exists,
                                 const struct stat& old) {
  const std::string folder = FolderOf(target);
  base_ = BaseOf(target);
  if (base_.empty()) FailCreating(path_, EISDIR);  // "folder/"
  existed_ = exists;
  folder_ = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder we may write but not list still takes files; only its fsync
  // is lost.
  if (folder_ < 0 && errno == EACCES) {
    folder_ = open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (folder_ < 0) FailCreating(path_, errno);
  if (CanLinkUnnamed()) {
    descriptor_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    unnamed_ = descriptor_ >= 0;
    // Only a file system without O_TMPFILE falls back to a named file.
    if (descriptor_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      FailCreating(path_, errno);
    }
  }
  for (int attempt = 0; attempt < kNameAttempts && descriptor_ < 0; ++attempt) {
    temporary_ = TemporaryName(folder_, base_, attempt);
    descriptor_ = openat(folder_, temporary_.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor_ < 0 && errno != EEXIST) break;
  }
  if (descriptor_ < 0) {
    const int error = errno;
    temporary_.clear();
    FailCreating(path_, error);
  }
  if (exists) KeepIdentity(descriptor_, old);
}

void OutputFile::OpenDirect(const std::string& target, Kind kind) {
  kind_ = kind;
  // Opening a FIFO waits for a reader; a signal ends the wait.
  for (;;) {
    descriptor_ = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor_ >= 0) return;
    if (errno != EINTR) FailCreating(path_, errno);
    cancellation_.ThrowIfRequested();
  }
}

OutputFile::~OutputFile() {
  if (!committed_) Discard();
}

OutputFile::Listed::Listed(OutputFile* file) : file_(file) {
  const std::lock_guard<std::mutex> lock(gOpenMutex);
  Open().insert(file_);
}

OutputFile::Listed::~Listed() {
  const std::lock_guard<std::mutex> lock(gOpenMutex);
  Open().erase(file_);
}

std::string OutputFile::Abandon() {
  if (committed_) return {};
  if (!temporary_.empty()) unlinkat(folder_, temporary_.c_str(), 0);
  return Direct() && written_ > 0 ? path_ + " was written in part" : std::string();
}

// The destructor discards the output as the exception passes.
void OutputFile::StopIfInterrupted() const {
  cancellation_.ThrowIfRequested(Direct() && written_ > 0
                                       ? path_ + " was written in part"
                                       : std::string("nothing written"));
}

// A signal cuts a blocked write short: with EINTR, or with a partial count
// when some bytes went; either way the next round stops.
void OutputFile::Write(const uint8_t* data, size_t size) {
  for (;;) {
    StopIfInterrupted();
    if (size == 0) return;
    const ssize_t count = write(descriptor_, data, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) FailWriting("cannot write the output file", count < 0 ? errno : ENOSPC);
    data += count;
    size -= static_cast<size_t>(count);
    written_ += static_cast<uint64_t>(count);
  }
}

void OutputFile::Commit() {
  if (kind_ == Kind::kReplace) {
    CommitReplacement();
  } else {
    StopIfInterrupted();
    if (kind_ == Kind::kInPlace && ftruncate(descriptor_, static_cast<off_t>(written_)) != 0) {
      FailWriting("cannot write the output file", errno);
    }
    if (SyncFailed(descriptor_)) FailWriting("cannot write the output file", errno);
    if (kind_ != Kind::kStandardOutput && close(descriptor_) != 0) {
      descriptor_ = -1;
      FailWriting("cannot write the output file", errno);
    }
    descriptor_ = -1;
  }
  committed_ = true;
}

// Flushed to disk, then named (or renamed) into place with no signal
// arriving between the last check and the rename, then the folder flushed
// so that the new name survives a crash too.
void OutputFile::CommitReplacement() {
  if (fsync(descriptor_) != 0) FailWriting("cannot write the output file", errno);
  {
    const SignalsHeld held;
    if (cancellation_.Requested()) {
      Discard();
      cancellation_.ThrowIfRequested();
    }
    if (unnamed_) LinkUnnamed(base_);
    if (!temporary_.empty() &&
        renameat(folder_, temporary_.c_str(), folder_, base_.c_str()) != 0) {
      FailWriting("cannot replace the output file", errno);
    }
    temporary_.clear();
  }
  (void)fsync(folder_);
  close(descriptor_);
  close(folder_);
  descriptor_ = -1;
  folder_ = -1;
}

// A new name is linked directly; an existing file is replaced through a
// temporary name, since linkat never replaces.
void OutputFile::LinkUnnamed(const std::string& base) {
  const std::string source = ProcName(descriptor_);
  if (!existed_ &&
      linkat(AT_FDCWD, source.c_str(), folder_, base.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    unnamed_ = false;
    return;
  }
  if (!existed_ && errno != EEXIST) FailWriting("cannot create the output file", errno);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = TemporaryName(folder_, base, attempt);
    if (linkat(AT_FDCWD, source.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = name;
      unnamed_ = false;
      return;
    }
    if (errno != EEXIST) break;
  }
  FailWriting("cannot replace the output file", errno);
}

void OutputFile::FailWriting(const char* what, int error) {
  Discard();
  throw ImageError(path_ + ": " + what + " (" + std::strerror(error) + ")", ImageProblem::kOutput);
}

void OutputFile::Discard() {
  if (descriptor_ >= 0 && kind_ != Kind::kStandardOutput) close(descriptor_);
  descriptor_ = -1;
  if (!temporary_.empty()) unlinkat(folder_, temporary_.c_str(), 0);
  temporary_.clear();
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
}

std::string AbandonUnfinishedOutputs() {
  const std::lock_guard<std::mutex> lock(gOpenMutex);
  std::string parts;
  for (OutputFile* file : Open()) {
    const std::string left = file->Abandon();
    if (!left.empty()) parts += (parts.empty() ? "" : "; ") + left;
  }
  return parts.empty() ? "nothing written" : parts;
}

void WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes,
                     const Cancellation& cancellation) {
  OutputFile file(path, cancellation);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

}  // namespace velbrook::imageio
