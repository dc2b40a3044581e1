// The pixel data of a PNG file, encoded: rows filtered, compressed as one
// zlib stream and written as IDAT chunks, on more than one thread.
//
// The rows are cut into segments of a fixed number of filtered bytes; each
// segment is filtered and deflated apart, primed with the 32 KiB before it
// (so matches reach back across the cut as in one stream), and ended on a
// byte boundary with a sync flush, so the pieces joined in order are one
// deflate stream (the way pigz joins its blocks). The segments' adler32s
// are joined with zlib's adler32_combine. The segments do not depend on the
// number of threads: every count gives the same bytes.
//
// Not for reading, and not for the chunks around the pixels (libpng writes
// those).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "RowSink.h"

namespace velbrook::imageio {

// The row filters of PNG's filter method 0, and the adaptive choice among
// them per row.
enum class PngFilter { kNone, kSub, kUp, kAverage, kPaeth, kAdaptive };

struct PngEncoding {
  // zlib's level, 0 (stored) to 9.
  int compression = 0;
  PngFilter filter = PngFilter::kNone;
  // Each segment deflated by zlib's run-length matcher where a probe of its
  // start shows that it comes out no larger that way than at `compression`
  // with the usual matcher: true of filtered photographs (noise leaves
  // little for long matches to find, and run lengths are many times
  // faster), not of graphics and text.
  bool runLengthWherever = false;
  // Threads deflating at once, the caller's included; 1 deflates on the
  // caller's thread alone.
  int threads = 1;
};

// What the user asked of the encoding; what is left unset is the default
// (DefaultPngEncoding in PngFormat.h).
struct PngChoices {
  std::optional<int> compression;  // zlib's level, 0 to 9
  std::optional<PngFilter> filter;
  std::optional<int> threads;  // at least 1
};

class PngPixelData {
 public:
  // Rows of `rowBytes` bytes, pixels of `pixelBytes` bytes (the distance
  // the Sub, Average and Paeth filters look back).
  PngPixelData(size_t rowBytes, size_t pixelBytes, const PngEncoding& encoding, ByteSink& output);
  ~PngPixelData();
  PngPixelData(const PngPixelData&) = delete;
  PngPixelData& operator=(const PngPixelData&) = delete;

  // The next row. Throws what the output throws, std::bad_alloc when zlib
  // has no memory.
  void AddRow(const uint8_t* row);
  // After the last row: the rest of the stream and its checksum.
  void Finish();

 private:
  struct Segment;
  struct Deflated;
  static Deflated Deflate(const Segment& segment, size_t rowBytes, size_t pixelBytes,
                          const PngEncoding& encoding,
                          const Cancellation& cancellation);
  void Submit(bool last);
  void WriteOldest();
  // The stream's bytes, as IDAT chunks.
  void Emit(const uint8_t* data, size_t size);
  void WriteChunk();

  const size_t rowBytes_;
  const size_t pixelBytes_;
  const PngEncoding encoding_;
  ByteSink& output_;
  // Rows of the segment being gathered, after the rows before it that
  // its filters and its dictionary need.
  std::unique_ptr<Segment> gathering_;
  std::deque<std::future<Deflated>> inFlight_;
  uint32_t adler_;
  std::vector<uint8_t> pending_;  // the next chunk's bytes
};

}  // namespace velbrook::imageio
