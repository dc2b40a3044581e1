// An output file written the way its kind allows, so that a failed or
// interrupted run loses nothing it could have kept.
//
// - A new name, or an existing regular file with one link, is written to a
//   temporary file in the same folder (the final rename never crosses file
//   systems), flushed to disk and renamed into place on Commit, with the old
//   file's permission bits and, where the process may set them, its owner
//   and group. Where the platform allows, the temporary file has no name
//   (O_TMPFILE) until it is complete, so that even SIGKILL leaves nothing;
//   elsewhere it is a hidden name beside the target, within the folder's
//   name limit.
// - A symlink is followed and its target replaced the same way (the
//   temporary file beside the target); a dangling one creates its target.
// - A regular file with further hard links, a device, a FIFO and standard
//   output ("-") are written directly: renaming would break the link or
//   replace the node. A direct write is not atomic: a failure part way
//   leaves what was written so far.
//
// If anything fails before Commit, or the object is destroyed uncommitted,
// a temporary file is removed (or never linked) and a replaced target is as
// it was.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Cancellation.h"
#include "ImageErrors.h"

namespace velbrook::imageio {

class OutputFile {
 public:
  // Opens the output (for a FIFO, waits for a reader). Throws ImageError
  // naming `path`: kRequest when the name or folder cannot take a file,
  // kOutput when the system runs out of room; Interrupted on a signal.
  explicit OutputFile(std::string path,
                      const Cancellation& cancellation = Cancellation::Never());
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Throw ImageError (kOutput) naming the target on any failure, and
  // Interrupted once the cancellation was requested; either way the output
  // is discarded first.
  void Write(const uint8_t* data, size_t size);
  void Commit();

  // True when the bytes go straight into the target (see above).
  bool Direct() const { return kind_ != Kind::kReplace; }

  // For a process about to end at once (AbandonUnfinishedOutputs).
  std::string Abandon();

 private:
  enum class Kind { kReplace, kInPlace, kStream, kStandardOutput };

  void OpenReplacement(const std::string& target, bool exists, const struct stat& old);
  void OpenDirect(const std::string& target, Kind kind);
  void CommitReplacement();
  void LinkUnnamed(const std::string& base);
  void StopIfInterrupted() const;
  void Discard();
  [[noreturn]] void FailWriting(const char* what, int error);

  std::string path_;       // as the user named it, for messages
  const Cancellation& cancellation_;
  std::string base_;       // the target's name within folder_
  Kind kind_ = Kind::kReplace;
  int descriptor_ = -1;
  int folder_ = -1;        // the target's folder, for a replacement
  bool unnamed_ = false;   // O_TMPFILE: no temporary name until Commit
  bool existed_ = false;   // a replacement replaces an existing file
  std::string temporary_;  // the temporary name, when there is one
  uint64_t written_ = 0;
  bool committed_ = false;
  // In the list of open outputs while it lives (left as the constructor
  // fails, too).
  struct Listed {
    explicit Listed(OutputFile* file);
    ~Listed();
    Listed(const Listed&) = delete;
    Listed& operator=(const Listed&) = delete;
    OutputFile* file_;
  } listed_{this};
};

// For a process that must end at once, in the middle of a library call that
// cannot be stopped: removes the temporary name of every output not yet
// committed (an unnamed one goes with the process) and says what became of
// them ("nothing written", or which was written in part). It closes
// nothing, since that call may still be using what it has.
std::string AbandonUnfinishedOutputs();

// Writes `bytes` to `path` through an OutputFile.
void WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes,
                     const Cancellation& cancellation = Cancellation::Never());

}  // namespace velbrook::imageio
