// PNG's pixel data as independently deflated segments joined into one
// zlib stream (see PngPixelData.h).
#include "PngPixelData.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace velbrook::imageio {


namespace {

// Filtered bytes per segment. A segment costs a fresh deflate state and a
// five-byte sync marker, which is nothing beside a megabyte; and a
// 2-megapixel RGB image still gives six segments to share out.
constexpr size_t kSegmentBytes = size_t{1} << 20;
// deflate's window: how far back a match may reach, so how much of the
// stream before a segment primes it.
constexpr size_t kWindowBytes = 32768;
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;  // zlib's default, as libpng uses it
// The stream is written in IDAT chunks of libpng's size: a reader checks
// each chunk's checksum at its end, so a damaged one is found within a few
// rows of the damage.
constexpr size_t kChunkBytes = 8192;

const uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};

uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = int{a} + int{b} - int{c};
  const int pa = std::abs(p - int{a});
  const int pb = std::abs(p - int{b});
  const int pc = std::abs(p - int{c});
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// One row through one filter of method 0: `out` gets the filter's type
// byte, then the row's bytes less their prediction from `row`'s left
// neighbours and `above` (the previous row, zeros for the first).
void FilterRow(PngFilter filter, const uint8_t* row, const uint8_t* above, size_t bytes,
               size_t pixel, uint8_t* out) {
  out[0] = static_cast<uint8_t>(filter);
  uint8_t* to = out + 1;
  const size_t lead = std::min(pixel, bytes);
  switch (filter) {
    case PngFilter::kNone:
      std::memcpy(to, row, bytes);
      break;
    case PngFilter::kSub:
      std::memcpy(to, row, lead);
      for (size_t i = lead; i < bytes; ++i) to[i] = static_cast<uint8_t>(row[i] - row[i - pixel]);
      break;
    case PngFilter::kUp:
      for (size_t i = 0; i < bytes; ++i) to[i] = static_cast<uint8_t>(row[i] - above[i]);
      break;
    case PngFilter::kAverage:
      for (size_t i = 0; i < lead; ++i) to[i] = static_cast<uint8_t>(row[i] - (above[i] >> 1));
      for (size_t i = lead; i < bytes; ++i) {
        to[i] = static_cast<uint8_t>(row[i] - ((unsigned{row[i - pixel]} + above[i]) >> 1));
      }
      break;
    case PngFilter::kPaeth:
      for (size_t i = 0; i < lead; ++i) to[i] = static_cast<uint8_t>(row[i] - above[i]);
      for (size_t i = lead; i < bytes; ++i) {
        to[i] = static_cast<uint8_t>(row[i] - Paeth(row[i - pixel], above[i], above[i - pixel]));
      }
      break;
    case PngFilter::kAdaptive:
      break;  // chosen per row by FilterAdaptively
  }
}

// How far a filtered row is from zero, as libpng's adaptive choice weighs
// it: each byte as a signed difference, summed in magnitude.
uint64_t Distance(const uint8_t* filtered, size_t bytes) {
  uint64_t sum = 0;
  for (size_t i = 0; i < bytes; ++i) sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(filtered[i])));
  return sum;
}

// libpng's heuristic: every filter tried, the least distant kept (the
// lower type on a tie).
void FilterAdaptively(const uint8_t* row, const uint8_t* above, size_t bytes, size_t pixel,
                      uint8_t* out, std::vector<uint8_t>& trial) {
  uint64_t best = UINT64_MAX;
  for (PngFilter filter : {PngFilter::kNone, PngFilter::kSub, PngFilter::kUp,
                           PngFilter::kAverage, PngFilter::kPaeth}) {
    FilterRow(filter, row, above, bytes, pixel, trial.data());
    const uint64_t distance = Distance(trial.data() + 1, bytes);
    if (distance < best) {
      best = distance;
      std::memcpy(out, trial.data(), bytes + 1);
    }
  }
}

}  // namespace

// Raw rows: the segment's own after `contextRows` rows that come before it
// in the image (for the filters and the dictionary). `firstRow` is the
// image row of raw row 0.
struct PngPixelData::Segment {
  std::vector<uint8_t> raw;
  size_t rows = 0;
  size_t contextRows = 0;
  size_t firstRow = 0;
  bool last = false;
};

struct PngPixelData::Deflated {
  std::vector<uint8_t> bytes;
  uint32_t adler = 1;
  size_t inputBytes = 0;
};

namespace {

struct DeflateStream {
  DeflateStream(int level, int strategy) {
    if (deflateInit2(&z, level, Z_DEFLATED, -kWindowBits, kMemLevel, strategy) != Z_OK) {
      throw std::bad_alloc();
    }
  }
  ~DeflateStream() { deflateEnd(&z); }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  z_stream z{};
};

int UsualStrategy(const PngEncoding& encoding) {
  return encoding.filter == PngFilter::kNone ? Z_DEFAULT_STRATEGY : Z_FILTERED;
}

// Input given to zlib at a time, with a look at the token between: a
// segment at level 9 takes most of a second. zlib's output does not depend
// on how its input is given when nothing is flushed in between.
constexpr size_t kFeedBytes = size_t{1} << 16;

// `input` deflated after the `dictionary` bytes before it, ended with
// `flush`; Interrupted once `cancellation` asks.
std::vector<uint8_t> DeflateBytes(int level, int strategy, const uint8_t* dictionary,
                                  size_t dictionaryBytes, const uint8_t* input, size_t bytes,
                                  int flush, const Cancellation& cancellation = Cancellation::Never()) {
  DeflateStream stream(level, strategy);
  if (dictionaryBytes > 0 &&
      deflateSetDictionary(&stream.z, dictionary, static_cast<uInt>(dictionaryBytes)) != Z_OK) {
    throw std::bad_alloc();
  }
  // deflateBound covers the stream's end; a sync flush adds at most its
  // empty stored block's five bytes and a partial byte.
  std::vector<uint8_t> out(deflateBound(&stream.z, static_cast<uLong>(bytes)) + 16);
  stream.z.next_out = out.data();
  stream.z.avail_out = static_cast<uInt>(out.size());
  for (size_t at = 0;;) {
    const size_t piece = std::min(bytes - at, kFeedBytes);
    const bool last = at + piece == bytes;
    stream.z.next_in = const_cast<uint8_t*>(input + at);
    stream.z.avail_in = static_cast<uInt>(piece);
    const int status = deflate(&stream.z, last ? flush : Z_NO_FLUSH);
    if (status != (last && flush == Z_FINISH ? Z_STREAM_END : Z_OK) || stream.z.avail_in != 0) {
      throw std::bad_alloc();
    }
    if (last) break;
    at += piece;
    cancellation.ThrowIfRequested();
  }
  out.resize(out.size() - stream.z.avail_out);
  return out;
}

// The probes of a segment that pick its matcher: four spread over it, so
// that a blank margin or a flat sky at its start does not decide for the
// text or detail after; together small beside the megabyte they decide
// for (the usual matcher at level 6 costs some twenty times the
// run-length one), each long enough to hold rows' worth of repeats.
constexpr size_t kProbes = 4;
constexpr size_t kProbeBytes = 32768;

int StrategyFor(const PngEncoding& encoding, const uint8_t* dictionary, size_t dictionaryBytes,
                const uint8_t* input, size_t bytes) {
  if (!encoding.runLengthWherever) return UsualStrategy(encoding);
  size_t usual = 0, runs = 0;
  for (size_t i = 0; i < kProbes; ++i) {
    const size_t at = bytes / kProbes * i;
    const size_t probe = std::min(bytes - at, kProbeBytes);
    // Each probe primed with what comes before it, as the whole would be.
    const uint8_t* before = at == 0 ? dictionary : input + at - std::min(at, kWindowBytes);
    const size_t beforeBytes = at == 0 ? dictionaryBytes : std::min(at, kWindowBytes);
    usual += DeflateBytes(encoding.compression, UsualStrategy(encoding), before, beforeBytes,
                          input + at, probe, Z_SYNC_FLUSH).size();
    runs += DeflateBytes(encoding.compression, Z_RLE, before, beforeBytes, input + at, probe,
                         Z_SYNC_FLUSH).size();
  }
  return runs <= usual ? Z_RLE : UsualStrategy(encoding);
}

}  // namespace

// Filters the segment's rows (and the context rows its dictionary needs)
// and deflates its own rows, primed with the filtered bytes before them.
PngPixelData::Deflated PngPixelData::Deflate(const Segment& segment, size_t rowBytes,
                                             size_t pixelBytes, const PngEncoding& encoding,
                                             const Cancellation& cancellation) {
  const size_t filteredBytes = rowBytes + 1;
  // The image's first row has zeros above it; any other raw row 0 is only
  // there to be looked up at.
  const size_t from = segment.firstRow == 0 ? 0 : 1;
  std::vector<uint8_t> filtered((segment.rows - from) * filteredBytes);
  std::vector<uint8_t> zeros(from == 0 ? rowBytes : 0);
  std::vector<uint8_t> trial(encoding.filter == PngFilter::kAdaptive ? filteredBytes : 0);
  for (size_t y = from; y < segment.rows; ++y) {
    const uint8_t* row = segment.raw.data() + y * rowBytes;
    const uint8_t* above = y == 0 ? zeros.data() : row - rowBytes;
    uint8_t* out = filtered.data() + (y - from) * filteredBytes;
    if (encoding.filter == PngFilter::kAdaptive) {
      FilterAdaptively(row, above, rowBytes, pixelBytes, out, trial);
    } else {
      FilterRow(encoding.filter, row, above, rowBytes, pixelBytes, out);
    }
  }
  const size_t ownAt = (segment.contextRows - from) * filteredBytes;
  const size_t ownBytes = filtered.size() - ownAt;

  const size_t dictionary = std::min(ownAt, kWindowBytes);
  const uint8_t* own = filtered.data() + ownAt;
  const int strategy = StrategyFor(encoding, own - dictionary, dictionary, own, ownBytes);
  Deflated result;
  result.bytes = DeflateBytes(encoding.compression, strategy, own - dictionary, dictionary, own,
                              ownBytes, segment.last ? Z_FINISH : Z_SYNC_FLUSH, cancellation);
  result.adler = static_cast<uint32_t>(
      adler32(1, filtered.data() + ownAt, static_cast<uInt>(ownBytes)));
  result.inputBytes = ownBytes;
  return result;
}

PngPixelData::PngPixelData(size_t rowBytes, size_t pixelBytes, const PngEncoding& encoding,
                           ByteSink& output)
    : rowBytes_(rowBytes),
      pixelBytes_(pixelBytes),
      encoding_(encoding),
      output_(output),
      gathering_(std::make_unique<Segment>()),
      adler_(1) {
  pending_.reserve(kChunkBytes);
  // zlib's header: deflate with a 32 KiB window, the level in zlib's own
  // four classes, and the check bits that make it a multiple of 31.
  const int level = encoding.compression;
  const unsigned levelClass = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = (0x78u << 8) | (levelClass << 6);
  header += 31 - header % 31;
  const uint8_t bytes[2] = {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
  Emit(bytes, sizeof bytes);
}

PngPixelData::~PngPixelData() = default;

void PngPixelData::AddRow(const uint8_t* row) {
  Segment& segment = *gathering_;
  segment.raw.insert(segment.raw.end(), row, row + rowBytes_);
  ++segment.rows;
  if ((segment.rows - segment.contextRows) * (rowBytes_ + 1) >= kSegmentBytes) Submit(false);
}

void PngPixelData::Finish() {
  Submit(true);
  while (!inFlight_.empty()) WriteOldest();
  const uint8_t checksum[4] = {static_cast<uint8_t>(adler_ >> 24), static_cast<uint8_t>(adler_ >> 16),
                               static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
  Emit(checksum, sizeof checksum);
  WriteChunk();
}

void PngPixelData::Submit(bool last) {
  std::unique_ptr<Segment> segment = std::move(gathering_);
  segment->last = last;
  // The next segment starts with the rows its first row's filter and its
  // dictionary look back at: a window's worth of filtered rows and one more.
  auto next = std::make_unique<Segment>();
  const size_t context =
      std::min(segment->rows, (kWindowBytes + rowBytes_) / (rowBytes_ + 1) + 1);
  next->raw.assign(segment->raw.end() - static_cast<std::ptrdiff_t>(context * rowBytes_),
                   segment->raw.end());
  next->rows = context;
  next->contextRows = context;
  next->firstRow = segment->firstRow + segment->rows - context;
  gathering_ = std::move(next);

  // The last segment with none before it in flight (a small image) is
  // deflated on this thread: no thread is started for it.
  const bool alone = last && inFlight_.empty();
  const std::launch policy =
      encoding_.threads > 1 && !alone ? std::launch::async : std::launch::deferred;
  const size_t rowBytes = rowBytes_;
  const size_t pixelBytes = pixelBytes_;
  const PngEncoding encoding = encoding_;
  std::shared_ptr<const Segment> job(std::move(segment));
  // The token outlives the jobs: this object waits for them as it goes.
  const Cancellation* cancellation = &output_.cancellation();
  const auto deflate = [job, rowBytes, pixelBytes, encoding, cancellation] {
    return Deflate(*job, rowBytes, pixelBytes, encoding, *cancellation);
  };
  try {
    inFlight_.push_back(std::async(policy, deflate));
  } catch (const std::system_error&) {
    // No thread to be had (a process limit): deflated on this one, later.
    inFlight_.push_back(std::async(std::launch::deferred, deflate));
  }
  while (inFlight_.size() >= static_cast<size_t>(std::max(encoding_.threads, 1))) WriteOldest();
}

void PngPixelData::WriteOldest() {
  Deflated piece = inFlight_.front().get();
  inFlight_.pop_front();
  adler_ = static_cast<uint32_t>(
      adler32_combine(adler_, piece.adler, static_cast<z_off_t>(piece.inputBytes)));
  Emit(piece.bytes.data(), piece.bytes.size());
}

void PngPixelData::Emit(const uint8_t* data, size_t size) {
  while (size > 0) {
    const size_t take = std::min(size, kChunkBytes - pending_.size());
    pending_.insert(pending_.end(), data, data + take);
    data += take;
    size -= take;
    if (pending_.size() == kChunkBytes) WriteChunk();
  }
}

void PngPixelData::WriteChunk() {
  output_.cancellation().ThrowIfRequested();
  const size_t size = pending_.size();
  const uint8_t length[4] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                             static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  uLong crc = crc32(0, kIdat, 4);
  crc = crc32(crc, pending_.data(), static_cast<uInt>(size));
  const uint8_t check[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                            static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
  output_.Write(length, 4);
  output_.Write(kIdat, 4);
  output_.Write(pending_.data(), size);
  output_.Write(check, 4);
  pending_.clear();
}

}  // namespace velbrook::imageio
