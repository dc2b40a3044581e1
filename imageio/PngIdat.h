// A PNG file as libpng is to read it, with its pixel data inflated here by
// ISA-L (more than twice as fast as zlib on photographs: bench/README.md)
// and handed on as stored deflate blocks, which zlib only copies. libpng
// still reads every other chunk and unfilters and expands every row, so
// the pixels are its own; deflate decodes to the same bytes whoever
// inflates it.
//
// The damage libpng would find is found here: each real IDAT chunk's CRC
// and the zlib stream's adler32 are checked, and a chunk's declared length
// before anything acts on it (one running past the end of a file of known
// size; one other than pixel data larger than `largestChunk`). The stored
// copy carries a right CRC and adler32 of its own; the reader need not
// check the adler32 again.
//
// Only the first run of IDAT chunks is inflated here; chunks before and
// after it pass as they are, read only as libpng asks for them, so nothing
// past IEND is read. For an image of a megabyte or more whose input's size
// is known (a regular file, memory: nothing that can wait on another
// process), the run is inflated a few pieces ahead on a thread of its own
// while libpng unfilters the rows before; what goes wrong there reaches the
// reader where the rows reach it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ByteSource.h"

struct inflate_state;

namespace velbrook::imageio {

class PngIdatStream {
 public:
  PngIdatStream(ByteSource& input, uint64_t largestChunk);
  ~PngIdatStream();
  PngIdatStream(const PngIdatStream&) = delete;
  PngIdatStream& operator=(const PngIdatStream&) = delete;

  // What stopped the stream: in our own words, or where the pixel data is
  // damaged in libpng's and zlib's (`libraryWords`), which the reader words
  // as it words theirs.
  struct Problem {
    const char* text = nullptr;
    bool libraryWords = false;
  };

  // Up to `length` bytes of the stream into `out`; fewer where the file
  // ends, or where it is damaged: then problem() says how. What the input
  // throws passes through.
  size_t Read(uint8_t* out, size_t length);
  const Problem& problem() const { return problem_; }
  // Whether the pixel data is inflated here (from the first IDAT's header
  // on; not for a stream whose rows could pass 2 GiB).
  bool InflatesPixels() const { return inRun_ || runDone_; }

 private:
  // One stored chunk of the run, as the inflater hands it on: the last
  // ends the run with the header of the chunk after it, or with what went
  // wrong.
  struct Piece {
    std::vector<uint8_t> bytes;
    bool last = false;
    uint64_t passAfter = 0;  // the chunk after the run: its data and CRC
    Problem problem;
    std::exception_ptr failure;
  };

  bool NextChunk();
  bool CheckHeader(const uint8_t* header, Problem* problem) const;
  void StartRun(uint64_t inflated);
  bool TakePiece();
  Piece NextPiece();
  void Produce();
  // The inflater's side: it alone reads the input while the run lasts.
  void MakePiece(Piece& piece);
  bool InflateBlock();
  bool FeedInput();
  bool StartIdat(uint32_t length);
  bool CheckCrc();
  bool NextIdat();
  bool SkipRest();
  void CloseChunk();
  bool ReadFully(uint8_t* out, size_t length);

  ByteSource& input_;
  const uint64_t largestChunk_;
  // The reader's side.
  Problem problem_;
  uint64_t signatureLeft_;
  uint64_t inflated_ = 0;  // the rows IHDR declares, filtered, at most; 0 before it
  uint64_t passLeft_ = 0;  // of a chunk passed as it is: data and CRC
  std::vector<uint8_t> pending_;  // made here, handed out before the rest
  size_t pendingAt_ = 0;
  bool inRun_ = false;
  bool runDone_ = false;
  // The inflater's side: the run of IDAT chunks being inflated.
  std::vector<uint8_t> made_;
  Problem madeProblem_;
  bool streamStarted_ = false;
  bool streamEnded_ = false;
  uint64_t chunkLeft_ = 0;      // data of the current real IDAT still to read
  bool realChunkDone_ = false;  // the current real IDAT read to its CRC
  uint32_t crc_ = 0;
  uint8_t after_[8] = {};  // the header that ended the run
  bool haveAfter_ = false;
  std::vector<uint8_t> in_;
  std::unique_ptr<inflate_state> inflater_;
  // Pieces made ahead on a thread of their own, for a large image.
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> ready_;
  bool stop_ = false;
};

}  // namespace velbrook::imageio
