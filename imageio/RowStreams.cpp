// The row order kept by every source and sink, whole images through them,
// and the buffered file sink.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "OutputFile.h"
#include "RowSink.h"
#include "RowSource.h"

namespace velbrook::imageio {

namespace {

// Rows decoded per step of ReadWholeImage: few enough that the memory
// committed runs just ahead of the rows that arrive.
constexpr int32_t kWholeImageStep = 16;

// Pieces of encoded output gathered before one write to the file.
constexpr size_t kSinkBufferBytes = size_t{1} << 18;

class MemoryRows : public RowSource {
 public:
  explicit MemoryRows(const Image& image) : pixels_(image.pixels.data()) {
    info_ = image;
  }

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    const size_t rowBytes = info_.RowBytes();
    for (int32_t i = 0; i < count; ++i, out += stride) {
      std::memcpy(out, pixels_ + static_cast<size_t>(nextRow() + i) * rowBytes,
                  rowBytes);
    }
  }

  const uint8_t* pixels_;
};

class ImageAppender : public RowSink {
 public:
  explicit ImageAppender(Image& image) : RowSink(image), image_(image) {
    image_.pixels.clear();
    image_.pixels.reserve(info_.RowBytes() * static_cast<size_t>(info_.height));
  }

 private:
  void EncodeRows(const uint8_t* rows, size_t stride, int32_t count) override {
    const size_t rowBytes = info_.RowBytes();
    for (int32_t i = 0; i < count; ++i, rows += stride) {
      image_.pixels.insert(image_.pixels.end(), rows, rows + rowBytes);
    }
  }

  Image& image_;
};

}  // namespace

std::unique_ptr<RowSink> RowsInto(Image& image) { return std::make_unique<ImageAppender>(image); }

void RowSource::ReadRows(uint8_t* out, size_t stride, int32_t count) {
  if (count < 0 || count > info_.height - nextRow_) {
    throw std::logic_error("rows asked for past the image's last row");
  }
  if (count == 0) return;
  DecodeRows(out, stride, count);
  nextRow_ += count;
}

Image ReadWholeImage(RowSource& source) {
  const ImageInfo& info = source.info();
  Image image;
  static_cast<ImageInfo&>(image) = info;
  const size_t rowBytes = info.RowBytes();
  // Address space for all rows, but pages only as rows are written.
  image.pixels.reserve(rowBytes * static_cast<size_t>(info.height));
  image.pixels.resize(rowBytes * static_cast<size_t>(source.nextRow()));
  while (source.nextRow() < info.height) {
    const int32_t rows = std::min(kWholeImageStep, info.height - source.nextRow());
    const size_t at = image.pixels.size();
    image.pixels.resize(at + rowBytes * static_cast<size_t>(rows));
    source.ReadRows(image.pixels.data() + at, rowBytes, rows);
  }
  // What a reader learns from the file's end (a PNG's text after its
  // pixels) is in its header by now.
  static_cast<ImageInfo&>(image) = source.info();
  return image;
}

std::unique_ptr<RowSource> ImageRows(const Image& image) {
  return std::make_unique<MemoryRows>(image);
}

void RowSink::WriteRows(const uint8_t* rows, size_t stride, int32_t count) {
  if (count < 0 || count > info_.height - nextRow_) {
    throw std::logic_error("rows written past the image's last row");
  }
  if (count == 0) return;
  EncodeRows(rows, stride, count);
  nextRow_ += count;
}

void RowSink::Finish() {
  if (nextRow_ != info_.height) {
    throw std::logic_error("an image finished before its last row");
  }
  EncodeEnd();
}

void WriteWholeImage(const Image& image, RowSink& sink) {
  const size_t rowBytes = image.RowBytes();
  if (image.pixels.size() != rowBytes * static_cast<size_t>(image.height)) {
    throw std::logic_error("an image whose pixels do not match its size");
  }
  sink.WriteRows(image.pixels.data(), rowBytes, image.height);
}

OutputFileSink::OutputFileSink(std::string path, const Cancellation& cancellation)
    : path_(std::move(path)), cancellation_(cancellation) {
  pending_.reserve(kSinkBufferBytes);
}

OutputFileSink::~OutputFileSink() = default;

OutputFile& OutputFileSink::File() {
  if (!file_) file_ = std::make_unique<OutputFile>(path_, cancellation_);
  return *file_;
}

// Every write but the last is a whole buffer or more: the file (or a pipe)
// receives the bytes in large pieces, a header together with what follows.
void OutputFileSink::Write(const uint8_t* data, size_t size) {
  if (pending_.size() + size < kSinkBufferBytes) {
    pending_.insert(pending_.end(), data, data + size);
    return;
  }
  const size_t topUp = kSinkBufferBytes - pending_.size();
  pending_.insert(pending_.end(), data, data + topUp);
  Flush();
  data += topUp;
  size -= topUp;
  if (size >= kSinkBufferBytes) {
    File().Write(data, size);
  } else {
    pending_.insert(pending_.end(), data, data + size);
  }
}

void OutputFileSink::Flush() {
  if (pending_.empty()) return;
  File().Write(pending_.data(), pending_.size());
  pending_.clear();
}

void OutputFileSink::Commit() {
  Flush();
  File().Commit();
}

}  // namespace velbrook::imageio
