// An output file that appears only when it is complete: bytes go to a
// temporary file beside the target (same folder, so the final rename never
// crosses file systems), which replaces the target on Commit. If anything
// fails before that, or the object is destroyed uncommitted, the temporary
// file is removed and the target is as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class OutputFile {
 public:
  // Creates the temporary file. Throws ImageError naming `path`.
  explicit OutputFile(std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Throw ImageError naming the target on any failure.
  void Write(const uint8_t* data, size_t size);
  void Commit();

 private:
  void Discard();

  std::string path_;
  std::string temporaryPath_;
  int descriptor_ = -1;
  bool committed_ = false;
};

// Writes `bytes` to `path` through an OutputFile.
void WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes);
