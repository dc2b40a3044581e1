// WebP decoding and encoding through libwebp, its demuxer (chunks and
// animations) and its muxer (chunks around an encoded image).
#include "WebpFormat.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "AlphaPlanes.h"
#include "Messages.h"
#include "MetadataEdit.h"
#include "TemporaryFile.h"

namespace velbrook::imageio {

namespace {

struct DemuxDelete {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDelete {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

ImageError Corrupt(const std::string& name, const char* what) {
  return FileError(ImageProblem::kDamaged, name, "WebP", what);
}

// What libwebp's decoder reports by its status, in our words.
const LibraryReport<VP8StatusCode> kDecodeStatus[] = {
    {VP8_STATUS_BITSTREAM_ERROR, "its compressed image data is damaged"},
    {VP8_STATUS_NOT_ENOUGH_DATA, "the data ends before the image does"},
};

ImageError DecodeFailure(const std::string& name, VP8StatusCode status) {
  if (status == VP8_STATUS_OUT_OF_MEMORY) return FileError(ImageProblem::kOutOfMemory, name, "WebP", "");
  if (status == VP8_STATUS_UNSUPPORTED_FEATURE) {
    return FileError(ImageProblem::kUnsupported, name, "WebP", "a feature this build does not decode");
  }
  return Corrupt(name, DetailOf(kDecodeStatus, status));
}

std::vector<uint8_t> Chunk(const WebPDemuxer* demux, const char* fourcc) {
  WebPChunkIterator chunk;
  std::vector<uint8_t> bytes;
  if (WebPDemuxGetChunk(demux, fourcc, 1, &chunk) != 0) {
    bytes.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
  }
  WebPDemuxReleaseChunkIterator(&chunk);
  return bytes;
}

void ReadChunks(const WebPDemuxer* demux, ImageInfo& image) {
  image.iccProfile = Chunk(demux, "ICCP");
  const std::vector<uint8_t> exif = Chunk(demux, "EXIF");
  // The chunk holds the Exif data alone, though some writers put JPEG's
  // header in front.
  image.exif = exif.empty() || WithoutExifHeader(exif).size() != exif.size()
                   ? exif
                   : WithExifHeader(exif.data(), exif.size());
  const std::vector<uint8_t> xmp = Chunk(demux, "XMP ");
  image.metadata.xmp.assign(xmp.begin(), xmp.end());
}

// RIFF's header: "RIFF", the length of what follows, "WEBP".
constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kChunkHeaderBytes = 8;  // fourcc, little-endian length
// A metadata chunk larger than this is not kept (and said so).
constexpr uint32_t kLargestKeptChunk = uint32_t{1} << 24;
// Bytes handed to the decoder at a time.
constexpr size_t kFeedBytes = size_t{1} << 16;
// The most that may come before the image's own header (metadata chunks).
constexpr size_t kLargestPrefix = size_t{1} << 25;

uint32_t LittleEndian(const uint8_t* at) {
  return uint32_t{at[0]} | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) |
         (uint32_t{at[3]} << 24);
}

// The ICCP, EXIF and XMP chunks of the bytes that go by, wherever they
// lie in the file (before the image or after it).
class ChunkWalk {
 public:
  explicit ChunkWalk(std::string name) : name_(std::move(name)) {}

  void Pass(const uint8_t* bytes, size_t size) {
    while (size > 0) {
      if (skip_ > 0) {  // the RIFF header, or a chunk's body not kept
        const size_t step = static_cast<size_t>(std::min<uint64_t>(skip_, size));
        skip_ -= step;
        bytes += step;
        size -= step;
      } else if (kept_ != nullptr) {
        const size_t step = std::min<size_t>(keepLeft_, size);
        kept_->insert(kept_->end(), bytes, bytes + step);
        keepLeft_ -= step;
        bytes += step;
        size -= step;
        if (keepLeft_ == 0) {
          kept_ = nullptr;
          skip_ = pad_;
        }
      } else {
        header_[have_++] = *bytes++;
        --size;
        if (have_ == kChunkHeaderBytes) Begin();
      }
    }
  }

  // Between chunks: the file may end here.
  bool AtBoundary() const { return skip_ == 0 && kept_ == nullptr && have_ == 0; }
  // The image's own data (VP8, VP8L, ALPH) has begun: every chunk before
  // it has gone by.
  bool ImageBegun() const { return imageBegun_; }
  // Lossy data with no ALPH chunk before it: no alpha, whatever VP8X says.
  bool LossyWithoutAlpha() const { return lossyFirst_; }
  // The chunk kept in `chunk` is complete (or none was found).
  bool Complete(const std::vector<uint8_t>& chunk) const { return kept_ != &chunk; }

  std::vector<uint8_t> icc;
  std::vector<uint8_t> exif;
  std::vector<uint8_t> xmp;

 private:
  void Begin() {
    have_ = 0;
    const uint32_t length = LittleEndian(header_ + 4);
    pad_ = length & 1;
    if (!imageBegun_) {
      lossyFirst_ = std::memcmp(header_, "VP8 ", 4) == 0;
      imageBegun_ = lossyFirst_ || std::memcmp(header_, "VP8L", 4) == 0 ||
                    std::memcmp(header_, "ALPH", 4) == 0;
    }
    std::vector<uint8_t>* target = std::memcmp(header_, "ICCP", 4) == 0   ? &icc
                                   : std::memcmp(header_, "EXIF", 4) == 0 ? &exif
                                   : std::memcmp(header_, "XMP ", 4) == 0 ? &xmp
                                                                          : nullptr;
    if (target != nullptr && length > kLargestKeptChunk) {
      Warn(name_ + ": a " + std::string(header_, header_ + 4) + " chunk of " +
           std::to_string(length) + " bytes is left out");
      target = nullptr;
    }
    if (target == nullptr || !target->empty() || length == 0) {
      skip_ = uint64_t{length} + pad_;
      return;
    }
    kept_ = target;
    keepLeft_ = length;
  }

  const std::string name_;
  uint8_t header_[kChunkHeaderBytes] = {};
  size_t have_ = 0;
  uint64_t skip_ = kRiffHeaderBytes;
  std::vector<uint8_t>* kept_ = nullptr;
  size_t keepLeft_ = 0;
  uint32_t pad_ = 0;
  bool imageBegun_ = false;
  bool lossyFirst_ = false;
};

// The complete chunks not yet in `info`, as Image holds them.
void KeepChunks(const ChunkWalk& walk, ImageInfo& info) {
  if (info.iccProfile.empty() && walk.Complete(walk.icc)) info.iccProfile = walk.icc;
  // The chunk holds the Exif data alone, though some writers put JPEG's
  // header in front.
  const std::vector<uint8_t>& exif = walk.exif;
  if (info.exif.empty() && walk.Complete(exif)) {
    info.exif = exif.empty() || WithoutExifHeader(exif).size() != exif.size()
                    ? exif
                    : WithExifHeader(exif.data(), exif.size());
  }
  if (info.metadata.xmp.empty() && walk.Complete(walk.xmp)) {
    info.metadata.xmp.assign(walk.xmp.begin(), walk.xmp.end());
  }
}

// The start of the file, up to what libwebp needs to tell its features;
// the source then bounded to the RIFF's length, nothing after it read.
std::vector<uint8_t> ReadPrefix(ByteSource& input, WebPBitstreamFeatures& features,
                                uint64_t& end) {
  const std::string& name = input.name();
  std::vector<uint8_t> prefix(kRiffHeaderBytes);
  if (input.Read(prefix.data(), prefix.size()) < prefix.size()) {
    throw Corrupt(name, "the header cannot be read");
  }
  end = uint64_t{LittleEndian(&prefix[4])} + 8;
  if (end < kRiffHeaderBytes + kChunkHeaderBytes) throw Corrupt(name, "the header cannot be read");
  input.Limit(end, "the file is longer than its RIFF header says");
  while (true) {
    const VP8StatusCode status = WebPGetFeatures(prefix.data(), prefix.size(), &features);
    if (status == VP8_STATUS_OK) return prefix;
    const uint64_t left = end - input.offset();
    if (status != VP8_STATUS_NOT_ENOUGH_DATA || left == 0 || prefix.size() >= kLargestPrefix) {
      throw Corrupt(name, "the header cannot be read");
    }
    const size_t at = prefix.size();
    prefix.resize(at + static_cast<size_t>(std::min<uint64_t>(left, at)));
    prefix.resize(at + input.Read(prefix.data() + at, prefix.size() - at));
    if (prefix.size() == at) throw Corrupt(name, "the header cannot be read");
  }
}

struct IdecDelete {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// Pages mapped for the decoded rows, committed only as they are written
// (libwebp writes each once, top to bottom, and never reads its output),
// and given back once served.
class Room {
 public:
  explicit Room(size_t bytes) : bytes_(bytes) {
    data_ = static_cast<uint8_t*>(
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (data_ == MAP_FAILED) throw std::bad_alloc();
  }
  ~Room() { munmap(data_, bytes_); }
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return bytes_; }
  // Everything before `end` is served.
  void Release(size_t end) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t whole = end / page * page;
    if (whole > released_) {
      madvise(data_ + released_, whole - released_, MADV_DONTNEED);
      released_ = whole;
    }
  }

 private:
  uint8_t* data_ = nullptr;
  size_t bytes_;
  size_t released_ = 0;
};

// A lossless file's bytes from its start, which libwebp reads in place
// (it must have them all from the start of the image data, and takes a
// copy of its own whenever it grows a buffer): the source's own memory; or
// a file mapped, its pages given back well behind what the decoder has had
// (read again from the file should it look back): the input file itself,
// or for a pipe an unnamed temporary file the bytes are written to as they
// come, so that they are never all in memory.
class LosslessData {
 public:
  LosslessData(ByteSource& input, uint64_t end) : name_(input.name()) {
    if (input.memory() != nullptr) {
      data_ = input.memory();
      size_ = static_cast<size_t>(std::min<uint64_t>(end, input.size().value_or(0)));
      return;
    }
    const int file = input.regularFile();
    const uint64_t length = std::min<uint64_t>(end, input.size().value_or(0));
    if (file >= 0 && length > 0 && Map(file, input.fileStart(), length, MAP_PRIVATE)) return;
    Spool(end);
  }
  ~LosslessData() {
    if (map_ != nullptr) munmap(map_, mapped_);
    if (spool_ >= 0) close(spool_);
  }
  LosslessData(const LosslessData&) = delete;
  LosslessData& operator=(const LosslessData&) = delete;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // The source's next bytes, the file's from `fed` on.
  void Arrived(const uint8_t* bytes, size_t size, size_t fed) {
    if (spool_ < 0) return;
    if (pwrite(spool_, bytes, size, static_cast<off_t>(fed)) != static_cast<ssize_t>(size)) {
      throw ImageError(name_ + ": cannot write the temporary file that holds the WebP read "
                               "from a pipe (" + std::strerror(errno) + ")",
                       ImageProblem::kOutput);
    }
  }

  // The decoder has had the first `fed` bytes.
  void Fed(size_t fed) {
    if (map_ == nullptr || fed < kLookBack) return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t upTo = (static_cast<size_t>(data_ - map_) + fed - kLookBack) / page * page;
    if (upTo > released_) {
      madvise(map_ + released_, upTo - released_, MADV_DONTNEED);
      released_ = upTo;
    }
  }

 private:
  // How far behind the bytes fed the pages stay: the decoder reads again
  // from the last point it saved (a few rows back) when it ran out of data.
  static constexpr size_t kLookBack = size_t{8} << 20;

  // `length` bytes of `file` from `start`, read only.
  bool Map(int file, uint64_t start, uint64_t length, int sharing) {
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t at = start / page * page;
    const size_t mapped = static_cast<size_t>(length + start - at);
    void* map = mmap(nullptr, mapped, PROT_READ, sharing, file, static_cast<off_t>(at));
    if (map == MAP_FAILED) return false;
    map_ = static_cast<uint8_t*>(map);
    mapped_ = mapped;
    data_ = map_ + (start - at);
    size_ = static_cast<size_t>(length);
    return true;
  }

  // A temporary file of the RIFF's length (unwritten, it takes no room),
  // mapped shared so that what is written to it shows through.
  void Spool(uint64_t end) {
    std::string folder;
    spool_ = UnnamedFile(folder);
    if (spool_ < 0) {
      throw ImageError(name_ + ": cannot make a temporary file in " + folder +
                           " to read the WebP from a pipe (" + std::strerror(errno) + ")",
                       ImageProblem::kOutput);
    }
    if (ftruncate(spool_, static_cast<off_t>(end)) != 0 || !Map(spool_, 0, end, MAP_SHARED)) {
      throw ImageError(name_ + ": cannot map the temporary file that holds the WebP read "
                               "from a pipe (" + std::strerror(errno) + ")",
                       ImageProblem::kOutput);
    }
  }

  const std::string name_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint8_t* map_ = nullptr;
  size_t mapped_ = 0;
  size_t released_ = 0;
  int spool_ = -1;
};

// A still image through libwebp's incremental decoder, fed from the
// source as the rows are asked for; the metadata chunks before the image
// in the header, those after it once the last row is read.
class StillRows : public RowSource {
 public:
  StillRows(ByteSource& input, std::vector<uint8_t> prefix, const WebPBitstreamFeatures& features,
            uint64_t end, const SizeCheck& check)
      : input_(input), name_(input.name()), end_(end), walk_(name_),
        prefix_(std::move(prefix)) {
    CheckDeclaredSize(name_, features.width, features.height, check);
    info_.width = features.width;
    info_.height = features.height;
    // The chunks before the image, read first: they tell whether it has alpha.
    std::vector<uint8_t> before = ReadUpToImage();
    info_.channels = features.has_alpha != 0 && !walk_.LossyWithoutAlpha() ? 4 : 3;
    // Lossless keeps every pixel in ARGB until the end besides the output.
    const bool lossless = features.format == 2;
    const uint64_t inside = lossless ? 4 : 0;
    CheckMemoryBudget(name_, info_.width, info_.height,
                      PlaneBytes(info_.width, info_.height,
                                 static_cast<uint64_t>(info_.channels) * 2 + inside));
    room_ = std::make_unique<Room>(info_.RowBytes() * static_cast<size_t>(info_.height));
    WebPDecoderConfig& config = config_;
    if (WebPInitDecoderConfig(&config) == 0) {
      throw ImageError(name_ + ": the WebP decoder does not match this build", ImageProblem::kUnsupported);
    }
    config.output.colorspace = info_.channels == 4 ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = room_->data();
    config.output.u.RGBA.stride = static_cast<int>(info_.RowBytes());
    config.output.u.RGBA.size = room_->size();
    if (lossless) data_ = std::make_unique<LosslessData>(input_, end_);
    decoder_.reset(WebPIDecode(nullptr, 0, &config));
    if (!decoder_) throw std::bad_alloc();
    Decode(before.data(), before.size());
    KeepChunks(walk_, info_);
  }

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    input_.cancellation().ThrowIfRequested();
    const int32_t needed = nextRow() + count;
    while (decoded_ < needed) FeedMore();
    const size_t rowBytes = info_.RowBytes();
    for (int32_t i = 0; i < count; ++i) {
      std::memcpy(out + static_cast<size_t>(i) * stride,
                  room_->data() + static_cast<size_t>(nextRow() + i) * rowBytes, rowBytes);
    }
    room_->Release(static_cast<size_t>(needed) * rowBytes);
    if (needed == info_.height) ReadTrailer();
  }

  // The prefix and what follows it up to the image's first chunk.
  std::vector<uint8_t> ReadUpToImage() {
    std::vector<uint8_t> bytes = std::move(prefix_);
    walk_.Pass(bytes.data(), bytes.size());
    while (!walk_.ImageBegun()) {
      const size_t at = bytes.size();
      const size_t wanted = static_cast<size_t>(std::min<uint64_t>(end_ - input_.offset(), kFeedBytes));
      if (wanted == 0 || at + wanted > kLargestPrefix) throw Corrupt(name_, "the image data cannot be found");
      bytes.resize(at + wanted);
      const size_t got = input_.Read(bytes.data() + at, wanted);
      if (got == 0) throw Corrupt(name_, "the file ends early");
      bytes.resize(at + got);
      walk_.Pass(bytes.data() + at, got);
    }
    return bytes;
  }

  // The next `size` bytes of the file, at `bytes`, through the chunk walk
  // and the decoder.
  void Feed(const uint8_t* bytes, size_t size) {
    walk_.Pass(bytes, size);
    Decode(bytes, size);
  }

  // For lossless data the bytes join the rest in data_.
  void Decode(const uint8_t* bytes, size_t size) {
    if (done_) return;
    VP8StatusCode status = VP8_STATUS_OK;
    if (data_) {
      data_->Arrived(bytes, size, fed_);
      fed_ += size;
      status = WebPIUpdate(decoder_.get(), data_->data(), fed_);
      data_->Fed(fed_);
    } else {
      status = WebPIAppend(decoder_.get(), bytes, size);
    }
    if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) throw DecodeFailure(name_, status);
    done_ = status == VP8_STATUS_OK;
    int lastRow = 0;
    WebPIDecGetRGB(decoder_.get(), &lastRow, nullptr, nullptr, nullptr);
    decoded_ = done_ ? info_.height : std::max(decoded_, lastRow);
  }

  // Lossy data is let go as it is decoded; lossless data libwebp reads in
  // place from data_, as far as it holds.
  void FeedMore() {
    input_.cancellation().ThrowIfRequested();
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(end_ - input_.offset(), kFeedBytes));
    if (data_) wanted = std::min(wanted, data_->size() - fed_);
    const uint8_t* bytes = nullptr;
    const size_t got = wanted == 0 ? 0 : input_.Next(&bytes, wanted);
    if (got == 0) throw Corrupt(name_, "the file ends early");
    Feed(bytes, got);
  }

  // The chunks after the image, up to the RIFF's end.
  void ReadTrailer() {
    while (input_.offset() < end_) {
      const uint8_t* bytes = nullptr;
      const size_t got = input_.Next(&bytes, static_cast<size_t>(std::min<uint64_t>(end_ - input_.offset(), kFeedBytes)));
      if (got == 0) break;
      walk_.Pass(bytes, got);
    }
    if (!walk_.AtBoundary()) throw Corrupt(name_, "the file ends early");
    KeepChunks(walk_, info_);
  }

  ByteSource& input_;
  const std::string name_;
  const uint64_t end_;  // the RIFF's end, as offset in the input
  ChunkWalk walk_;
  std::vector<uint8_t> prefix_;
  std::unique_ptr<Room> room_;
  std::unique_ptr<LosslessData> data_;  // lossless: the file from its start
  size_t fed_ = 0;              // ... the bytes in it
  WebPDecoderConfig config_;  // the decoder keeps pointers into it
  std::unique_ptr<WebPIDecoder, IdecDelete> decoder_;  // after both: it writes there
  int32_t decoded_ = 0;  // rows complete in room_
  bool done_ = false;
};

// An animation: its first frame, composed on its canvas as libwebp's
// animation decoder does for a key frame (transparent black, the frame
// decoded over it), read from the file held whole. Only the frame is
// decoded into memory; the canvas's rows are made as they are asked for.
class FirstFrameRows : public RowSource {
 public:
  FirstFrameRows(ByteSource& input, std::vector<uint8_t> bytes, uint64_t end,
                 const SizeCheck& check)
      : name_(input.name()), cancellation_(input.cancellation()), bytes_(std::move(bytes)) {
    ReadRest(input, end);
    const WebPData data = {bytes_.data(), bytes_.size()};
    std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&data));
    if (!demux) throw Corrupt(name_, "the chunks cannot be read");
    info_.width = static_cast<int32_t>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    info_.height = static_cast<int32_t>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
    CheckDeclaredSize(name_, info_.width, info_.height, check);
    ImageInfo header;
    ReadChunks(demux.get(), header);
    header.pages = static_cast<int32_t>(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
    DecodeFrame(demux.get());
    // An opaque frame over the whole canvas is RGB, as a still would be.
    const bool covers = frame_.x == 0 && frame_.y == 0 && frame_.width == info_.width &&
                        frame_.height == info_.height;
    header.channels = covers && velbrook::IsOpaque(pixels_.get(), FramePixels(), 4) ? 3 : 4;
    header.width = info_.width;
    header.height = info_.height;
    info_ = header;
    bytes_ = {};
  }

 private:
  struct Frame {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
  };

  size_t FramePixels() const {
    return static_cast<size_t>(frame_.width) * static_cast<size_t>(frame_.height);
  }

  // Up to the RIFF's end, memory as the bytes arrive (the length is the
  // file's own claim).
  void ReadRest(ByteSource& input, uint64_t end) {
    while (input.offset() < end) {
      const size_t at = bytes_.size();
      bytes_.resize(at + static_cast<size_t>(std::min<uint64_t>(end - input.offset(), kFeedBytes)));
      const size_t got = input.Read(bytes_.data() + at, bytes_.size() - at);
      bytes_.resize(at + got);
      if (got == 0) break;
    }
  }

  void DecodeFrame(WebPDemuxer* demux) {
    WebPIterator iterator;
    if (WebPDemuxGetFrame(demux, 1, &iterator) == 0) {
      throw Corrupt(name_, "the first frame cannot be decoded");
    }
    frame_ = {iterator.x_offset, iterator.y_offset, iterator.width, iterator.height};
    const WebPData fragment = iterator.fragment;
    WebPDemuxReleaseIterator(&iterator);
    CheckMemoryBudget(name_, info_.width, info_.height,
                      PlaneBytes(info_.width, info_.height, 4) +
                          PlaneBytes(frame_.width, frame_.height, 4));
    const size_t stride = static_cast<size_t>(frame_.width) * 4;
    pixels_.reset(new uint8_t[stride * static_cast<size_t>(frame_.height)]);
    if (WebPDecodeRGBAInto(fragment.bytes, fragment.size, pixels_.get(),
                           stride * static_cast<size_t>(frame_.height),
                           static_cast<int>(stride)) == nullptr) {
      throw Corrupt(name_, "the first frame cannot be decoded");
    }
  }

  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    cancellation_.ThrowIfRequested();
    const size_t channels = static_cast<size_t>(info_.channels);
    for (int32_t i = 0; i < count; ++i, out += stride) {
      const int32_t y = nextRow() + i;
      std::memset(out, 0, info_.RowBytes());
      if (y < frame_.y || y >= frame_.y + frame_.height) continue;
      const uint8_t* from = pixels_.get() + static_cast<size_t>(y - frame_.y) * static_cast<size_t>(frame_.width) * 4;
      uint8_t* to = out + static_cast<size_t>(frame_.x) * channels;
      for (int32_t x = 0; x < frame_.width; ++x, from += 4, to += channels) {
        std::memcpy(to, from, channels);
      }
    }
  }

  const std::string name_;
  const Cancellation& cancellation_;
  std::vector<uint8_t> bytes_;  // the file, while the header is read
  Frame frame_;
  std::unique_ptr<uint8_t[]> pixels_;  // the first frame, RGBA
};

}  // namespace

bool LooksLikeWebp(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
         std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

std::unique_ptr<RowSource> OpenWebpSource(ByteSource& input, const SizeCheck& check) {
  WebPBitstreamFeatures features;
  uint64_t end = 0;
  std::vector<uint8_t> prefix = ReadPrefix(input, features, end);
  if (features.has_animation != 0) {
    return std::make_unique<FirstFrameRows>(input, std::move(prefix), end, check);
  }
  return std::make_unique<StillRows>(input, std::move(prefix), features, end, check);
}

Image DecodeWebp(const std::vector<uint8_t>& bytes, const std::string& name,
                 const SizeCheck& check) {
  ByteSource input(bytes.data(), bytes.size(), name);
  return ReadWholeImage(*OpenWebpSource(input, check));
}

}  // namespace velbrook::imageio
