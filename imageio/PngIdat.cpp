// The PNG stream libpng reads, its pixel data inflated by ISA-L (see
// PngIdat.h).
#include "PngIdat.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>

namespace velbrook::imageio {

namespace {

constexpr size_t kSignatureBytes = 8;
constexpr size_t kHeaderBytes = 8;  // length and type
constexpr size_t kCrcBytes = 4;
constexpr uint32_t kLargestLength = 0x7fffffff;  // PNG's limit; libpng refuses more
constexpr size_t kHeaderChunkBytes = 13;         // IHDR's data
// A stored block's most, and the blocks of one chunk handed on: up to
// 256 KiB of rows at a time, no more than one real chunk's.
constexpr size_t kStoredBytes = 65535;
constexpr size_t kBlockHeaderBytes = 5;
constexpr size_t kBlocksPerChunk = 4;
constexpr size_t kInputBytes = size_t{64} << 10;
// ISA-L counts its output in 32 bits and checks a match's distance
// against that count, so a stream that may run past 2 GiB of rows is left
// to zlib.
constexpr uint64_t kLargestInflated = uint64_t{1} << 31;
// From how many rows' bytes the run is inflated on a thread of its own
// (below, a hand-over costs more than it saves), and how many pieces it
// may make ahead of the reader.
constexpr uint64_t kThreadFrom = uint64_t{1} << 20;
constexpr size_t kPiecesAhead = 3;

const uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};
const uint8_t kIhdr[4] = {'I', 'H', 'D', 'R'};
// zlib's header: deflate, a 32 KiB window, no dictionary (a multiple of 31).
const uint8_t kZlibHeader[2] = {0x78, 0x01};
const uint8_t kLastBlock[kBlockHeaderBytes] = {0x01, 0x00, 0x00, 0xff, 0xff};

uint32_t BigEndian(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) |
         uint32_t{at[3]};
}

void PutBigEndian(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

bool TypeIs(const uint8_t* header, const uint8_t* type) {
  return std::memcmp(header + 4, type, 4) == 0;
}

// The filtered rows IHDR's data declares, at most (Adam7's passes add a
// filter byte to each of their rows, less than a row more per row).
uint64_t InflatedBytes(const uint8_t* ihdr) {
  const uint64_t width = BigEndian(ihdr);
  const uint64_t height = BigEndian(ihdr + 4);
  const uint64_t channels[7] = {1, 0, 3, 1, 2, 0, 4};
  const uint64_t bits = ihdr[8] * (ihdr[9] < 7 ? channels[ihdr[9]] : 4);
  return 2 * height * ((width * bits + 7) / 8 + 1);
}

// ISA-L's verdict in the words zlib gives libpng for the same damage.
const char* DamageOf(int status) {
  switch (status) {
    case ISAL_INCORRECT_CHECKSUM: return "IDAT: incorrect data check";
    case ISAL_INVALID_LOOKBACK: return "IDAT: invalid distance too far back";
    case ISAL_INVALID_BLOCK: return "IDAT: invalid block type";
    case ISAL_INVALID_WRAPPER:
    case ISAL_UNSUPPORTED_METHOD:
    case ISAL_NEED_DICT: return "IDAT: incorrect header check";
    default: return "IDAT: invalid code";
  }
}

}  // namespace

PngIdatStream::PngIdatStream(ByteSource& input, uint64_t largestChunk)
    : input_(input), largestChunk_(largestChunk), signatureLeft_(kSignatureBytes) {}

PngIdatStream::~PngIdatStream() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

size_t PngIdatStream::Read(uint8_t* out, size_t length) {
  size_t got = 0;
  while (got < length && problem_.text == nullptr) {
    if (pendingAt_ < pending_.size()) {
      const size_t take = std::min(length - got, pending_.size() - pendingAt_);
      std::memcpy(out + got, pending_.data() + pendingAt_, take);
      pendingAt_ += take;
      got += take;
      continue;
    }
    uint64_t& raw = signatureLeft_ > 0 ? signatureLeft_ : passLeft_;
    if (raw > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(raw, length - got));
      const size_t read = input_.Read(out + got, want);
      got += read;
      raw -= read;
      if (read < want) break;
      continue;
    }
    if (!(inRun_ ? TakePiece() : NextChunk())) break;
  }
  return got;
}

// At a chunk's start outside the run: its header is handed on, and its
// data and CRC after it as they are, unless it starts the run.
bool PngIdatStream::NextChunk() {
  pending_.resize(kHeaderBytes);
  pendingAt_ = 0;
  uint8_t* header = pending_.data();
  if (!ReadFully(header, kHeaderBytes) || !CheckHeader(header, &problem_)) return false;
  const uint32_t length = BigEndian(header);
  const bool here = inflated_ > 0 && inflated_ < kLargestInflated;
  if (TypeIs(header, kIdat) && !runDone_ && here && length <= kLargestLength) {
    pending_.clear();
    inRun_ = true;
    if (!StartIdat(length)) {
      problem_ = madeProblem_;
      return false;
    }
    StartRun(inflated_);
    return TakePiece();
  }
  passLeft_ = uint64_t{length} + kCrcBytes;
  if (TypeIs(header, kIhdr) && length == kHeaderChunkBytes) {
    // Read here, to see how large the rows are, and handed on whole.
    pending_.resize(kHeaderBytes + kHeaderChunkBytes + kCrcBytes);
    passLeft_ = 0;
    if (!ReadFully(pending_.data() + kHeaderBytes, kHeaderChunkBytes + kCrcBytes)) {
      pending_.resize(kHeaderBytes);
      return false;
    }
    inflated_ = InflatedBytes(pending_.data() + kHeaderBytes);
  }
  return true;
}

bool PngIdatStream::CheckHeader(const uint8_t* header, Problem* problem) const {
  const uint32_t length = BigEndian(header);
  const std::optional<uint64_t> size = input_.size();
  if (size && uint64_t{length} + kCrcBytes > *size - input_.offset()) {
    *problem = {"the file ends early", false};
  } else if (!TypeIs(header, kIdat) && length > largestChunk_) {
    *problem = {"a chunk is larger than any PNG's", false};
  }
  return problem->text == nullptr;
}

void PngIdatStream::StartRun(uint64_t inflated) {
  inflater_ = std::make_unique<inflate_state>();
  isal_inflate_init(inflater_.get());
  inflater_->crc_flag = ISAL_ZLIB;
  in_.resize(kInputBytes);
  if (inflated < kThreadFrom || !input_.size()) return;
  try {
    worker_ = std::thread([this] { Produce(); });
  } catch (const std::system_error&) {
    // No thread to be had: each piece is made when the reader needs it.
  }
}

// The next piece of the run into pending_; at the last, the run is over.
bool PngIdatStream::TakePiece() {
  Piece piece = NextPiece();
  if (piece.failure) std::rethrow_exception(piece.failure);
  pending_ = std::move(piece.bytes);
  pendingAt_ = 0;
  problem_ = piece.problem;
  if (piece.last) {
    inRun_ = false;
    runDone_ = true;
    passLeft_ = piece.passAfter;
    if (worker_.joinable()) worker_.join();
  }
  return problem_.text == nullptr;
}

PngIdatStream::Piece PngIdatStream::NextPiece() {
  Piece piece;
  if (!worker_.joinable()) {
    MakePiece(piece);
    return piece;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !ready_.empty(); });
  piece = std::move(ready_.front());
  ready_.pop_front();
  lock.unlock();
  changed_.notify_all();
  return piece;
}

// The worker: pieces made until the run ends, a few ahead of the reader.
void PngIdatStream::Produce() {
  for (bool last = false; !last;) {
    Piece piece;
    try {
      MakePiece(piece);
    } catch (...) {
      piece.failure = std::current_exception();
      piece.last = true;
    }
    last = piece.last;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stop_ || ready_.size() < kPiecesAhead; });
    if (stop_) return;
    ready_.push_back(std::move(piece));
    lock.unlock();
    changed_.notify_all();
  }
}

// The next stored chunk of the run; after the stream's end, the rest of
// the run is read (its CRCs checked, as libpng checks them) and the chunk
// that follows it handed on. Damage ends the run.
void PngIdatStream::MakePiece(Piece& piece) {
  made_.assign(kHeaderBytes, 0);
  std::memcpy(made_.data() + 4, kIdat, 4);
  if (!streamStarted_) made_.insert(made_.end(), kZlibHeader, kZlibHeader + 2);
  streamStarted_ = true;
  bool more = true;
  realChunkDone_ = false;
  for (size_t i = 0; i < kBlocksPerChunk && more && !realChunkDone_; ++i) more = InflateBlock();
  if (madeProblem_.text == nullptr && streamEnded_) {
    made_.insert(made_.end(), kLastBlock, kLastBlock + kBlockHeaderBytes);
    made_.resize(made_.size() + 4);
    PutBigEndian(made_.data() + made_.size() - 4, inflater_->crc);
    SkipRest();
  }
  CloseChunk();
  piece.last = !more || madeProblem_.text != nullptr;
  piece.problem = madeProblem_;
  if (piece.last && haveAfter_ && madeProblem_.text == nullptr) {
    made_.insert(made_.end(), after_, after_ + kHeaderBytes);
    piece.passAfter = uint64_t{BigEndian(after_)} + kCrcBytes;
  }
  piece.bytes = std::move(made_);
}

// One stored block of inflated rows; false once the stream or the run has
// ended, or on damage.
bool PngIdatStream::InflateBlock() {
  const size_t start = made_.size();
  made_.resize(start + kBlockHeaderBytes + kStoredBytes);
  inflate_state& z = *inflater_;
  z.next_out = made_.data() + start + kBlockHeaderBytes;
  z.avail_out = kStoredBytes;
  bool more = true;
  while (z.avail_out > 0) {
    // A stored chunk ends with the real one, so that damage further on is
    // found only once the rows before it are read.
    if (z.avail_in == 0 && realChunkDone_) break;
    if (z.avail_in == 0 && !FeedInput()) {
      more = false;
      break;
    }
    const uint32_t inBefore = z.avail_in;
    const uint32_t outBefore = z.avail_out;
    const int status = isal_inflate(&z);
    const bool stuck = z.avail_in == inBefore && z.avail_out == outBefore && z.avail_in > 0;
    if (status < 0 || status == ISAL_NEED_DICT) {
      madeProblem_ = {DamageOf(status), true};
      return false;
    }
    if (z.block_state == ISAL_BLOCK_FINISH) {
      streamEnded_ = true;
      more = false;
      break;
    }
    if (stuck) {
      madeProblem_ = {DamageOf(ISAL_INVALID_SYMBOL), true};
      return false;
    }
  }
  const size_t made = kStoredBytes - z.avail_out;
  made_.resize(made == 0 ? start : start + kBlockHeaderBytes + made);
  if (made > 0) {
    uint8_t* header = made_.data() + start;
    header[0] = 0;  // not the last block, stored
    header[1] = static_cast<uint8_t>(made);
    header[2] = static_cast<uint8_t>(made >> 8);
    header[3] = static_cast<uint8_t>(~made);
    header[4] = static_cast<uint8_t>(~made >> 8);
  }
  return more && madeProblem_.text == nullptr;
}

// The next piece of the run's data for the inflater; false where the run
// ends (the next chunk's header kept in after_), the file ends, or a CRC
// is wrong.
bool PngIdatStream::FeedInput() {
  input_.cancellation().ThrowIfRequested();
  while (chunkLeft_ == 0) {
    if (!NextIdat()) return false;
  }
  const size_t want = static_cast<size_t>(std::min<uint64_t>(chunkLeft_, in_.size()));
  if (!ReadFully(in_.data(), want)) return false;
  crc_ = static_cast<uint32_t>(crc32(crc_, in_.data(), static_cast<uInt>(want)));
  chunkLeft_ -= want;
  if (chunkLeft_ == 0 && !CheckCrc()) return false;
  realChunkDone_ = chunkLeft_ == 0;
  inflater_->next_in = in_.data();
  inflater_->avail_in = static_cast<uint32_t>(want);
  return true;
}

bool PngIdatStream::StartIdat(uint32_t length) {
  chunkLeft_ = length;
  crc_ = static_cast<uint32_t>(crc32(0, kIdat, 4));
  return length > 0 || CheckCrc();
}

bool PngIdatStream::CheckCrc() {
  uint8_t crc[kCrcBytes];
  if (!ReadFully(crc, kCrcBytes)) return false;
  if (BigEndian(crc) != crc_) madeProblem_ = {"IDAT: CRC error", true};
  return madeProblem_.text == nullptr;
}

// The header after a chunk of the run: another IDAT continues it.
bool PngIdatStream::NextIdat() {
  uint8_t header[kHeaderBytes];
  if (!ReadFully(header, kHeaderBytes) || !CheckHeader(header, &madeProblem_)) return false;
  if (!TypeIs(header, kIdat) || BigEndian(header) > kLargestLength) {
    std::memcpy(after_, header, kHeaderBytes);
    haveAfter_ = true;
    return false;
  }
  return StartIdat(BigEndian(header));
}

// What the run holds after the stream's end, read and its CRCs checked;
// false where the file ends or a CRC is wrong.
bool PngIdatStream::SkipRest() {
  inflater_->avail_in = 0;
  for (;;) {
    while (chunkLeft_ > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(chunkLeft_, in_.size()));
      if (!ReadFully(in_.data(), want)) return false;
      crc_ = static_cast<uint32_t>(crc32(crc_, in_.data(), static_cast<uInt>(want)));
      chunkLeft_ -= want;
      if (chunkLeft_ == 0 && !CheckCrc()) return false;
    }
    if (!NextIdat()) return madeProblem_.text == nullptr && haveAfter_;
  }
}

// The chunk being made gets its length and CRC.
void PngIdatStream::CloseChunk() {
  PutBigEndian(made_.data(), static_cast<uint32_t>(made_.size() - kHeaderBytes));
  const uLong crc = crc32(0, made_.data() + 4, static_cast<uInt>(made_.size() - 4));
  made_.resize(made_.size() + kCrcBytes);
  PutBigEndian(made_.data() + made_.size() - kCrcBytes, static_cast<uint32_t>(crc));
}

bool PngIdatStream::ReadFully(uint8_t* out, size_t length) {
  return input_.Read(out, length) == length;
}

}  // namespace velbrook::imageio
