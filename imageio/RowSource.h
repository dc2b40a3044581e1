// An image read row by row: the header first (size, samples, metadata),
// then rows on demand, top to bottom, decoded straight into the caller's
// memory. The command line's readers are row sources, so a resize holds no
// copy of the whole image that it does not need; adjustments that work a
// row at a time (expanding gray, dropping alpha, narrowing 16-bit samples)
// are row sources over row sources.
//
// Only a reader whose format must see the whole image before it can give
// the first row (an interlaced PNG) holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Image.h"

namespace velbrook::imageio {

class RowSource {
 public:
  virtual ~RowSource() = default;
  RowSource(const RowSource&) = delete;
  RowSource& operator=(const RowSource&) = delete;

  // The header; metadata stored after the pixels joins it once the last
  // row is read.
  const ImageInfo& info() const { return info_; }
  int32_t nextRow() const { return nextRow_; }

  // The next `count` rows (RowBytes each) at `out`, `stride` bytes apart.
  // Throws ImageError, naming the input, when its data is damaged or ends
  // early; std::logic_error when asked past the last row. Reading the last
  // row also reads the file's end, so a damaged trailer is reported there.
  void ReadRows(uint8_t* out, size_t stride, int32_t count);

 protected:
  RowSource() = default;
  virtual void DecodeRows(uint8_t* out, size_t stride, int32_t count) = 0;

  ImageInfo info_;

 private:
  int32_t nextRow_ = 0;
};

// The rest of a source's rows as one Image, memory committed a row at a
// time as the rows arrive (never at the size the header claims), with the
// header's metadata.
Image ReadWholeImage(RowSource& source);

// The rows of an image in memory, which must outlive the source.
std::unique_ptr<RowSource> ImageRows(const Image& image);

}  // namespace velbrook::imageio
