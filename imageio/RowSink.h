// An image written row by row: an encoder opened with the image's header,
// given rows top to bottom as they are made, and finished after the last.
// Its bytes go to a ByteSink as they are encoded, so neither the whole
// image nor the whole encoded file is ever held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Cancellation.h"
#include "RowSource.h"

namespace velbrook::imageio {

class OutputFile;

// Where encoded bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Throws ImageError (naming the output) when the bytes cannot be kept.
  virtual void Write(const uint8_t* data, size_t size) = 0;
  // What the encoders poll between their writes to stop early.
  virtual const Cancellation& cancellation() const { return Cancellation::Never(); }
};

// Encoded bytes kept in memory.
class VectorSink : public ByteSink {
 public:
  explicit VectorSink(const Cancellation& cancellation = Cancellation::Never())
      : cancellation_(cancellation) {}
  void Write(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
  }
  const Cancellation& cancellation() const override { return cancellation_; }
  std::vector<uint8_t> bytes;

 private:
  const Cancellation& cancellation_;
};

// Encoded bytes into the output file at `path`, gathered so that an
// encoder's small pieces (a chunk header, a marker) cost no system call
// each. The file is opened at the first write, so an encoder that refuses
// the image before writing anything leaves no trace; Commit flushes and
// commits it.
class OutputFileSink : public ByteSink {
 public:
  explicit OutputFileSink(std::string path,
                          const Cancellation& cancellation = Cancellation::Never());
  ~OutputFileSink() override;
  void Write(const uint8_t* data, size_t size) override;
  const Cancellation& cancellation() const override { return cancellation_; }
  void Commit();

 private:
  OutputFile& File();
  void Flush();

  std::string path_;
  const Cancellation& cancellation_;
  std::unique_ptr<OutputFile> file_;
  std::vector<uint8_t> pending_;
};

class RowSink {
 public:
  virtual ~RowSink() = default;
  RowSink(const RowSink&) = delete;
  RowSink& operator=(const RowSink&) = delete;

  // The next `count` rows (the header's RowBytes each) from `rows`,
  // `stride` bytes apart. Throws ImageError naming the output;
  // std::logic_error past the last row.
  void WriteRows(const uint8_t* rows, size_t stride, int32_t count);
  // After the last row: whatever follows the pixels in the file. Throws
  // std::logic_error when rows are missing.
  void Finish();

  int32_t nextRow() const { return nextRow_; }

 protected:
  explicit RowSink(const ImageInfo& info) : info_(info) {}
  virtual void EncodeRows(const uint8_t* rows, size_t stride, int32_t count) = 0;
  virtual void EncodeEnd() {}

  const ImageInfo info_;

 private:
  int32_t nextRow_ = 0;
};

// Rows appended to `image`'s pixels as they come, memory committed a row
// at a time; its width, height and channels say what the rows are.
std::unique_ptr<RowSink> RowsInto(Image& image);

// Every row of `image` into `sink` (the caller finishes it).
void WriteWholeImage(const Image& image, RowSink& sink);

}  // namespace velbrook::imageio
