// Small files that claim large images, and inputs that never end: each is
// refused with one line, and the program's peak memory (the child's
// getrusage, a bound and not a timing) stays far below what the file
// claims. The files are spelled out here from the formats' definitions:
// PNG chunks with their CRCs, JPEGs from libjpeg with their frame header
// patched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "BmpFixtures.h"
#include "GifFixtures.h"
#include "CommandRunner.h"
#include "FormatFixtures.h"
#include "HeifFormat.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the program may cost at most; the images claimed below would take
// 1.2 GB and more. AddressSanitizer keeps a shadow byte for every eight
// allocated and writes it when a block is freed, touched or not: under it,
// the room made for a 1.2 GB capture costs some 150 MB of shadow.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakBoundKb = 320 * 1024;
#else
constexpr long kPeakBoundKb = 96 * 1024;
#endif

struct Measured {
  int exitCode = -1;
  std::string err;
  long peakKb = 0;  // the child's largest resident set
};

// Runs velbrook with stdin from `input` through a pipe (empty: /dev/null),
// followed by `zeros` zero bytes and the file `pipedFile`'s contents, stdout
// to /dev/null and stderr captured; the peak memory comes from wait4's
// rusage of that child alone (which counts what the test held when it
// forked: a large input goes through `pipedFile`). A feeder process writes
// the pipe, and ends when the program stops reading.
Measured RunMeasured(const std::vector<std::string>& words, const Bytes& input = {},
                     uint64_t zeros = 0, const std::string& pipedFile = {}) {
  const std::string program = VELBROOK_PROGRAM;
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int feed[2];
  int errors[2];
  if (pipe(feed) != 0 || pipe(errors) != 0) return {};
  const bool fed = !input.empty() || !pipedFile.empty();
  const pid_t child = fork();
  if (child == 0) {
    dup2(fed ? feed[0] : open("/dev/null", O_RDONLY), 0);
    dup2(open("/dev/null", O_WRONLY), 1);
    dup2(errors[1], 2);
    close(feed[1]);
    close(errors[0]);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  const pid_t feeder = fed ? fork() : -1;
  if (feeder == 0) {
    signal(SIGPIPE, SIG_DFL);
    close(feed[0]);
    close(errors[0]);
    close(errors[1]);
    if (write(feed[1], input.data(), input.size()) < 0) _exit(1);
    const Bytes block(size_t{1} << 16, 0);
    for (uint64_t left = zeros; left > 0;) {
      const size_t step = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
      if (write(feed[1], block.data(), step) < 0) _exit(1);
      left -= step;
    }
    const int file = pipedFile.empty() ? -1 : open(pipedFile.c_str(), O_RDONLY);
    Bytes piece(size_t{1} << 16);
    for (ssize_t got; file >= 0 && (got = read(file, piece.data(), piece.size())) > 0;) {
      if (write(feed[1], piece.data(), static_cast<size_t>(got)) < 0) _exit(1);
    }
    _exit(0);
  }
  close(feed[0]);
  close(errors[1]);
  close(feed[1]);
  Measured measured;
  char buffer[4096];
  for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;) {
    measured.err.append(buffer, static_cast<size_t>(got));
  }
  close(errors[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  measured.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  measured.peakKb = usage.ru_maxrss;  // kilobytes on Linux
  if (feeder > 0) waitpid(feeder, nullptr, 0);
  return measured;
}

void PutBigEndian(Bytes& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// A PNG chunk: length, type, data, then the CRC of type and data. With
// `claimed`, the length field says that instead of the data's length.
void Chunk(Bytes& png, const char* type, const Bytes& data,
           std::optional<uint32_t> claimed = std::nullopt) {
  PutBigEndian(png, claimed.value_or(static_cast<uint32_t>(data.size())));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  PutBigEndian(png, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// Signature and an IHDR for 8-bit RGB (colour type 2), not interlaced.
Bytes PngStart(uint32_t width, uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBigEndian(header, width);
  PutBigEndian(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});
  Chunk(png, "IHDR", header);
  return png;
}

// A PNG whose pixel data holds one row's worth of a huge image: the
// decoder runs out at once.
Bytes PngClaiming(uint32_t width, uint32_t height) {
  Bytes png = PngStart(width, height);
  Bytes raw(64, 0);
  Bytes packed(compressBound(raw.size()));
  uLongf packedSize = packed.size();
  compress(packed.data(), &packedSize, raw.data(), raw.size());
  packed.resize(packedSize);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return png;
}

// The 43 bytes of a PNG whose text chunk claims 2^31 - 1 bytes.
Bytes PngWithHugeTextChunk() {
  Bytes png = PngStart(16, 16);
  PutBigEndian(png, 0x7FFFFFFF);
  png.insert(png.end(), {'t', 'E', 'X', 't', 'a', 0});
  return png;
}

// A JPEG of a small grey gradient from libjpeg, with `scans` as its scan
// script when given (progressive), else baseline.
Bytes Jpeg(int size, const std::vector<jpeg_scan_info>& scans = {}) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&cinfo, &buffer, &length);
  cinfo.image_width = static_cast<JDIMENSION>(size);
  cinfo.image_height = static_cast<JDIMENSION>(size);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  if (!scans.empty()) {
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(size) * 3);
  for (int y = 0; y < size; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<JSAMPLE>((static_cast<size_t>(y) * 7 + i) & 0xFF);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes jpeg(buffer, buffer + length);
  free(buffer);
  jpeg_destroy_compress(&cinfo);
  return jpeg;
}

// The frame header (SOF0 or SOF2: length, precision, height, width) made
// to claim another size.
Bytes WithJpegSize(Bytes jpeg, uint16_t width, uint16_t height) {
  for (size_t at = 2; at + 9 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC2)) {
      jpeg[at + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[at + 6] = static_cast<uint8_t>(height);
      jpeg[at + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[at + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

jpeg_scan_info Scan(int component, int first, int last, int high, int low) {
  jpeg_scan_info scan{};
  scan.comps_in_scan = component < 0 ? 3 : 1;
  for (int c = 0; c < scan.comps_in_scan; ++c) scan.component_index[c] = component < 0 ? c : component;
  scan.Ss = first;
  scan.Se = last;
  scan.Ah = high;
  scan.Al = low;
  return scan;
}

// A valid progressive script of 568 scans: the DC of all three
// components, then every AC coefficient of each component alone, sent in
// three steps of successive approximation.
std::vector<jpeg_scan_info> ManyScans() {
  std::vector<jpeg_scan_info> scans = {Scan(-1, 0, 0, 0, 0)};
  for (int component = 0; component < 3; ++component) {
    for (int k = 1; k < 64; ++k) {
      scans.push_back(Scan(component, k, k, 0, 2));
      scans.push_back(Scan(component, k, k, 2, 1));
      scans.push_back(Scan(component, k, k, 1, 0));
    }
  }
  return scans;
}

// The file with its `index`-th scan sent twice. A scan runs from its SOS
// marker to the next marker that is neither a stuffed 0xFF00 nor a restart.
Bytes WithScanRepeated(const Bytes& jpeg, int index) {
  int seen = 0;
  for (size_t at = 2; at + 1 < jpeg.size(); ++at) {
    if (jpeg[at] != 0xFF || jpeg[at + 1] != 0xDA || seen++ != index) continue;
    size_t end = at + 2;
    while (end + 1 < jpeg.size() &&
           !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7))) {
      ++end;
    }
    Bytes repeated(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
    repeated.insert(repeated.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return repeated;
  }
  ADD_FAILURE() << "no scan " << index;
  return jpeg;
}

// The standard ten-scan progression, as an encoder writes it.
std::vector<jpeg_scan_info> UsualScans() {
  return {Scan(-1, 0, 0, 0, 1), Scan(0, 1, 5, 0, 2),  Scan(2, 1, 63, 0, 1),
          Scan(1, 1, 63, 0, 1), Scan(0, 6, 63, 0, 2), Scan(0, 1, 63, 2, 1),
          Scan(-1, 0, 0, 1, 0), Scan(2, 1, 63, 1, 0), Scan(1, 1, 63, 1, 0),
          Scan(0, 1, 63, 1, 0)};
}

void PutLittleEndian(Bytes& bytes, uint32_t value, int count = 4) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A classic little-endian TIFF (header, then one directory of the tags
// below in ascending order, then the arrays and the one strip of 16 zero
// bytes) that claims width x height pixels of `samples` samples of `bits`,
// `rowsPerStrip` rows a strip, photometric 2 (RGB) or 1 (gray).
Bytes TiffClaiming(uint32_t width, uint32_t height, uint16_t samples, uint16_t bits,
                   uint32_t rowsPerStrip, uint16_t photometric) {
  constexpr uint32_t kEntries = 11;
  const uint32_t arrays = 8 + 2 + 12 * kEntries + 4;
  Bytes extra;  // after the directory, at `arrays`
  struct Entry {
    uint16_t tag;
    uint16_t type;  // 3 SHORT, 4 LONG
    uint32_t count;
    uint32_t value;  // the value, or where the values lie
  };
  const auto shorts = [&](uint16_t value, uint32_t count) {
    const uint32_t at = arrays + static_cast<uint32_t>(extra.size());
    for (uint32_t i = 0; i < count; ++i) PutLittleEndian(extra, value, 2);
    return count <= 2 ? value : at;
  };
  const uint16_t colour = photometric == 2 ? 3 : 1;
  const uint32_t bitsValue = shorts(bits, samples);
  const uint32_t extraValue = shorts(0, samples - colour);
  const uint32_t strip = arrays + static_cast<uint32_t>(extra.size());
  extra.resize(extra.size() + 16, 0);
  const Entry entries[kEntries] = {
      {256, 4, 1, width},      {257, 4, 1, height},        {258, 3, samples, bitsValue},
      {259, 3, 1, 1},          {262, 3, 1, photometric},   {273, 4, 1, strip},
      {277, 3, 1, samples},    {278, 4, 1, rowsPerStrip},  {279, 4, 1, 16},
      {284, 3, 1, 1},          {338, 3, static_cast<uint32_t>(samples - colour), extraValue}};
  Bytes tiff = {'I', 'I', 42, 0};
  PutLittleEndian(tiff, 8);
  const uint32_t count = samples > colour ? kEntries : kEntries - 1;
  PutLittleEndian(tiff, count, 2);
  for (uint32_t i = 0; i < count; ++i) {
    PutLittleEndian(tiff, entries[i].tag, 2);
    PutLittleEndian(tiff, entries[i].type, 2);
    PutLittleEndian(tiff, entries[i].count);
    PutLittleEndian(tiff, entries[i].value);
  }
  PutLittleEndian(tiff, 0);  // no next directory
  tiff.resize(arrays, 0);
  tiff.insert(tiff.end(), extra.begin(), extra.end());
  return tiff;
}

// A RIFF chunk: fourcc, little-endian length, payload, a pad byte to even.
Bytes RiffChunk(const char* fourcc, const Bytes& payload) {
  Bytes chunk(fourcc, fourcc + 4);
  PutLittleEndian(chunk, static_cast<uint32_t>(payload.size()));
  chunk.insert(chunk.end(), payload.begin(), payload.end());
  if (payload.size() % 2 != 0) chunk.push_back(0);
  return chunk;
}

Bytes Riff(const Bytes& chunks) {
  Bytes body = {'W', 'E', 'B', 'P'};
  body.insert(body.end(), chunks.begin(), chunks.end());
  Bytes file = {'R', 'I', 'F', 'F'};
  PutLittleEndian(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// A lossless bitstream's header (signature 0x2f, 14 bits each of width - 1
// and height - 1, no alpha, version 0) and eight bytes of nothing.
Bytes LosslessClaiming(uint32_t width, uint32_t height) {
  Bytes payload = {0x2f};
  PutLittleEndian(payload, (width - 1) | ((height - 1) << 14));
  payload.resize(payload.size() + 8, 0);
  return RiffChunk("VP8L", payload);
}

// VP8X with the animation flag and a canvas of width x height (24 bits
// each, less one), ANIM, and one frame of 1 x 1 whose data is nothing.
Bytes AnimationClaiming(uint32_t width, uint32_t height) {
  Bytes header = {0x02, 0, 0, 0};
  PutLittleEndian(header, width - 1, 3);
  PutLittleEndian(header, height - 1, 3);
  Bytes frame(15, 0);  // offsets, size less one, duration, flags: all zero
  const Bytes bitstream = LosslessClaiming(1, 1);
  frame.insert(frame.end(), bitstream.begin(), bitstream.end());
  Bytes chunks = RiffChunk("VP8X", header);
  const Bytes anim = RiffChunk("ANIM", Bytes(6, 0));
  const Bytes anmf = RiffChunk("ANMF", frame);
  chunks.insert(chunks.end(), anim.begin(), anim.end());
  chunks.insert(chunks.end(), anmf.begin(), anmf.end());
  return Riff(chunks);
}

// A bitmap of `width` x `height` with a few bytes of pixel data: 24 bits,
// or RLE8 that ends its bitmap at once (a bomb of any size).
Bytes BmpClaiming(int32_t width, int32_t height, bool rle) {
  BmpShape shape;
  shape.width = width;
  shape.height = height;
  shape.bitCount = rle ? 8 : 24;
  shape.compression = rle ? 1 : 0;
  if (rle) shape.palette = Bytes(4 * 256, 0x80);
  shape.pixels = rle ? Bytes{0, 1} : Bytes(64, 1);
  return MakeBmp(shape);
}

// An RLE8 bitmap of `width` x `height` whose data is `pairs` runs of 255
// pixels and nothing else: no end of line, so the runs pass the first
// row's end at once. Enough of them that the data could paint the image.
Bytes BmpRunsPastTheirRow(int32_t width, int32_t height, size_t pairs) {
  BmpShape shape;
  shape.width = width;
  shape.height = height;
  shape.bitCount = 8;
  shape.compression = 1;
  shape.palette = Bytes(4 * 256, 0x80);
  for (size_t i = 0; i < pairs; ++i) shape.pixels.insert(shape.pixels.end(), {255, 7});
  return MakeBmp(shape);
}

// A GIF of a screen `width` x `height` with `frames` frames of 1 x 1.
Bytes GifOfFrames(int width, int height, int frames) {
  GifShape shape;
  shape.width = width;
  shape.height = height;
  shape.colours = Bytes(6, 0x40);
  GifFrameShape frame;
  frame.indices = {1};
  shape.frames.assign(static_cast<size_t>(frames), frame);
  return MakeGif(shape);
}

class HostileInput : public CommandTest {
 protected:
  std::string Put(const std::string& name, const Bytes& bytes) const {
    WriteBytes(Path(name), bytes);
    return Path(name);
  }

  // Both commands refuse `input` (a path, or "/dev/stdin" fed `piped`)
  // with a line holding `says`, exit 2, write nothing and stay within the
  // bound.
  void ExpectRefusedCheaply(const std::string& input, const std::string& says,
                            const Bytes& piped = {}) {
    for (const char* command : {"resize", "resample"}) {
      SCOPED_TRACE(command);
      const Measured run = RunMeasured({command, input, Path("out.ppm"), "--scale", "50"}, piped);
      EXPECT_EQ(run.exitCode, 2) << run.err;
      EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_LT(run.peakKb, kPeakBoundKb);
      EXPECT_FALSE(std::filesystem::exists(Path("out.ppm")));
    }
  }
};

using velbrook::imageio::EncodeHeif;
using velbrook::imageio::HeifCodec;

// A 16 x 16 HEIF of our writer's, its size boxes made to claim more.
Bytes HeifClaiming(HeifCodec codec, uint32_t width, uint32_t height) {
  return WithClaimedHeifSize(EncodeHeif(PatternImage(16, 16), codec, 90, true, "x"), width, height);
}

TEST_F(HostileInput, SmallFilesClaimingHugeImagesCostLittle) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* says;
  };
  const Case cases[] = {
      // Within every size limit (1.2 GB of RGB): refused at the first rows.
      {"claims-20000x20000.png", PngClaiming(20000, 20000), "corrupt or truncated PNG"},
      {"claims-20000x20000.jpg", WithJpegSize(Jpeg(16), 20000, 20000), "corrupt or truncated JPEG"},
      {"claims-20000x20000-progressive.jpg",
       WithJpegSize(Jpeg(16, UsualScans()), 20000, 20000), "corrupt or truncated JPEG"},
      {"claims-20000x20000.ppm", Bytes{'P', '6', ' ', '2', '0', '0', '0', '0', ' ',
                                       '2', '0', '0', '0', '0', ' ', '2', '5', '5', '\n', 1, 2, 3},
       "corrupt or truncated PPM file (its pixel data ends early"},
      // Beyond what the module can take: refused from the header.
      {"claims-32767x32767.png", PngClaiming(32767, 32767), "--limit-pixels"},
      {"claims-30000x30000.jpg", WithJpegSize(Jpeg(16), 30000, 30000), "--limit-pixels"},
      {"huge-text-chunk.png", PngWithHugeTextChunk(), "corrupt or truncated PNG"},
      // Bottom-up: its first row in the file is the image's last.
      {"claims-20000x20000.bmp", BmpClaiming(20000, 20000, false), "truncated pixel data"},
      {"claims-20000x-20000.bmp", BmpClaiming(20000, -20000, false), "truncated pixel data"},
      {"rle-bomb-20000x20000.bmp", BmpClaiming(20000, 20000, true), "refused as a bomb"},
      {"rle-runs-past-their-row.bmp", BmpRunsPastTheirRow(4000, 4000, 32768), "paints past the end of row 1"},
      {"bomb-20000x20000.gif", GifOfFrames(20000, 20000, 1), "refused as a bomb"},
      // An AVIF's file-type box, then zeros: no box follows.
      {"ftyp-then-zeros.avif", [] {
         Bytes avif = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0,
                       'm', 'i', 'f', '1', 'a', 'v', 'i', 'f'};
         avif.resize(8192, 0);
         return avif;
       }(), "corrupt or truncated HEIF"},
      // Small HEIF files, their size boxes claiming more.
      {"claims-20000x20000.avif", HeifClaiming(HeifCodec::kAvif, 20000, 20000), "corrupt or truncated HEIF"},
      {"claims-20000x20000.heic", HeifClaiming(HeifCodec::kHeic, 20000, 20000), "corrupt or truncated HEIF"},
      {"claims-32767x32767.avif", HeifClaiming(HeifCodec::kAvif, 32767, 32767), "--limit-pixels"},
      {"claims-40000x40000.heic", HeifClaiming(HeifCodec::kHeic, 40000, 40000), "--limit-pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefusedCheaply(Put(c.name, c.bytes), c.says);
    // Through a pipe nothing tells the file's size beforehand.
    ExpectRefusedCheaply("/dev/stdin", c.says, c.bytes);
  }
}

// Each reader's path, file and pipe alike: TIFF's strips and its RGBA
// conversion (1 bit), 16 samples a pixel, lossless WebP, an animation's
// canvas at the largest the limit admits. The readers hold a band, a
// strip, a frame, never the image the header claims, before its data.
TEST_F(HostileInput, SmallTiffAndWebpFilesClaimingHugeImagesCostLittle) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* says;
  };
  const Case cases[] = {
      {"rgb-one-strip.tif", TiffClaiming(30000, 23000, 3, 8, 23000, 2), "corrupt or truncated TIFF"},
      {"rgb-row-strips.tif", TiffClaiming(30000, 23000, 3, 8, 1, 2), "corrupt or truncated TIFF"},
      {"one-bit.tif", TiffClaiming(32767, 21845, 1, 1, 21845, 1), "corrupt or truncated TIFF"},
      {"sixteen-samples.tif", TiffClaiming(16000, 11000, 16, 8, 11000, 1),
       "corrupt or truncated TIFF"},
      {"lossless.webp", Riff(LosslessClaiming(16383, 16383)), "corrupt or truncated WebP"},
      {"animated.webp", AnimationClaiming(32767, 21845), "corrupt or truncated WebP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefusedCheaply(Put(c.name, c.bytes), c.says);
    ExpectRefusedCheaply("/dev/stdin", c.says, c.bytes);
  }
}

// resample takes any side the engine does, within this machine's memory:
// a size whose weight tables alone would be tens of gigabytes is refused
// from the sizes, before any of it is taken, with one line.
TEST_F(HostileInput, ResampleBeyondTheMachinesMemoryIsRefusedFromTheSizes) {
  const std::string tiny = Put("tiny.ppm", Bytes{'P', '6', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 1, 2, 3});
  const Measured run =
      RunMeasured({"resample", tiny, Path("out.ppm"), "--size", "536870911x536870911!"});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("MB to resample, more than this machine's"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_LT(run.peakKb, kPeakBoundKb);
  EXPECT_FALSE(std::filesystem::exists(Path("out.ppm")));
}

// A 6000 x 6000 bitmap, C = 108 MB of RGB as the module captures it: a
// bottom-up file is read in place, a row at a time from its end (a pipe
// through a temporary file), so it costs the capture and little more; an
// RLE one is decoded whole (its first row comes last), the capture and the
// decoded raster with a bit a pixel for what the data paints.
TEST_F(HostileInput, LargeBitmapsHoldOnlyWhatTheirLayoutNeeds) {
  constexpr int32_t kSide = 6000;
  constexpr long kCaptureKb = int64_t{kSide} * kSide * 3 / 1024;
#if defined(__SANITIZE_ADDRESS__)
  // Shadow and quarantine: the bound that matters is the plain build's.
  constexpr long kSlackKb = 48 * 1024 + kCaptureKb + 256 * 1024;
#else
  constexpr long kSlackKb = 48 * 1024;
#endif
  // Made and written before any run: what the test holds counts in the
  // child's peak.
  {
    BmpShape bottomUp;
    bottomUp.width = kSide;
    bottomUp.height = kSide;
    bottomUp.pixels.resize(static_cast<size_t>(kSide) * kSide * 3);  // rows need no padding
    for (size_t i = 0; i < bottomUp.pixels.size(); ++i) {
      bottomUp.pixels[i] = static_cast<uint8_t>(i / 3 + i / (kSide * 3) * (i % 3 + 1));
    }
    Put("flat.bmp", MakeBmp(bottomUp));
  }
  {
    BmpShape rle;
    rle.width = kSide;
    rle.height = kSide;
    rle.bitCount = 8;
    rle.compression = 1;
    for (uint32_t i = 0; i < 256; ++i) {
      rle.palette.insert(rle.palette.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                             static_cast<uint8_t>(i * 7), 0});
    }
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; x += 250) {
        rle.pixels.insert(rle.pixels.end(), {250, static_cast<uint8_t>(x / 250 + y)});
      }
      rle.pixels.insert(rle.pixels.end(), {0, 0});
    }
    rle.pixels.insert(rle.pixels.end(), {0, 1});
    Put("runs.bmp", MakeBmp(rle));
  }

  struct Case {
    const char* name;
    const char* file;
    bool piped;
    long boundKb;
  };
  const Case cases[] = {
      {"bottom-up 24 bits, a file", "flat.bmp", false, kCaptureKb + kSlackKb},
      {"bottom-up 24 bits, a pipe", "flat.bmp", true, kCaptureKb + kSlackKb},
      {"bottom-up RLE8, a file", "runs.bmp", false, 2 * kCaptureKb + kSlackKb},
      {"bottom-up RLE8, a pipe", "runs.bmp", true, 2 * kCaptureKb + kSlackKb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Measured run = RunMeasured(
        {"resize", c.piped ? "/dev/stdin" : Path(c.file), Path("out.pam"), "--scale", "50"}, {}, 0,
        c.piped ? Path(c.file) : "");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_LT(run.peakKb, c.boundKb);
  }
}

// Frames after the first are counted, never kept: 200 000 of them (3.6 MB)
// cost no more than one.
TEST_F(HostileInput, DeepAnimationIsCountedInFixedMemory) {
  const std::string deep = Put("deep.gif", GifOfFrames(64, 64, 200000));
  const Measured run = RunMeasured({"resize", deep, Path("out.png"), "--scale", "50"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("holds 200000 images"), std::string::npos) << run.err;
  EXPECT_LT(run.peakKb, kPeakBoundKb);
}

// An animation resized to an animated format holds one frame at a time: a
// bomb is refused at its first frame, a huge screen before any pixel, a
// frame outside its screen paints nothing, thousands of frames cost what
// one does, and frames beyond --limit-pixels (frames x screen) are refused.
TEST_F(HostileInput, AnimationsResizedFrameByFrameStayBounded) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed blocks aside (256 MB of them by default),
  // so each frame's buffers would add up to that however few are live.
  const char* options = std::getenv("ASAN_OPTIONS");
  setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":quarantine_size_mb=16").c_str(), 1);
#endif
  GifShape outside;
  outside.width = 64;
  outside.height = 64;
  outside.colours = Bytes(6, 0x40);
  GifFrameShape far;
  far.left = 60000;
  far.top = 60000;
  far.indices = {1};
  outside.frames = {far, far};
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::string> options;
    int exitCode;
    const char* says;  // on stderr; empty: nothing
  };
  const Case cases[] = {
      {"bomb-20000x20000.gif", GifOfFrames(20000, 20000, 2), {}, 2, "refused as a bomb"},
      {"claims-30000x30000.gif", GifOfFrames(30000, 30000, 2), {}, 2, "--limit-pixels"},
      {"outside.gif", MakeGif(outside), {}, 0, ""},
      {"deep.gif", GifOfFrames(64, 64, 3000), {}, 0, ""},
      {"deeper.gif", GifOfFrames(64, 64, 200000), {"--limit-pixels", "409600"}, 2,
       "the animation's frames come to more pixels than --limit-pixels allows (409600) by frame 101"},
  };
  for (const Case& c : cases) {
    const std::string file = Put(c.name, c.bytes);
    // Through a pipe too, where nothing tells the file's size beforehand.
    const std::pair<std::string, Bytes> inputs[] = {{file, {}}, {"/dev/stdin", c.bytes}};
    for (const auto& [input, piped] : inputs) {
      for (const char* output : {"out.gif", "out.webp"}) {
        SCOPED_TRACE(std::string(c.name) + " from " + input + " to " + output);
        std::vector<std::string> words = {"resize", input, Path(output), "--scale", "50"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        const Measured run = RunMeasured(words, piped);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (*c.says == '\0') {
          EXPECT_EQ(run.err, "");
        } else {
          EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
          EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        EXPECT_LT(run.peakKb, kPeakBoundKb);
        EXPECT_EQ(std::filesystem::exists(Path(output)), c.exitCode == 0);
        std::filesystem::remove(Path(output));
      }
    }
  }
}

TEST_F(HostileInput, EndlessInputIsRefusedFromItsFirstBytes) {
  ExpectRefusedCheaply("/dev/zero", "not a PNG, JPEG");
}

// Each format's signature, then zeros without end (a gigabyte, more than
// the bound lets the program hold): refused at the first bytes that cannot
// be, without reading on.
TEST_F(HostileInput, SignatureFollowedByEndlessZerosIsRefusedCheaply) {
  constexpr uint64_t kGigabyte = uint64_t{1} << 30;
  struct Case {
    const char* format;
    Bytes start;
    const char* says;
  };
  const Case cases[] = {
      {"PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "corrupt or truncated PNG"},
      {"JPEG", {0xFF, 0xD8, 0xFF}, "where a marker must be"},
      {"TIFF", {'I', 'I', 42, 0, 8, 0, 0, 0}, "corrupt or truncated TIFF"},
      {"WebP", {'R', 'I', 'F', 'F', 0xF0, 0xFF, 0xFF, 0xFF, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'},
       "corrupt or truncated WebP"},
      // An ftyp box, then one of size 0 (to the end) with no type.
      {"HEIF", {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0,
                'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'},
       "corrupt or truncated HEIF"},
      {"JPEG XL", {0xFF, 0x0A}, "corrupt or truncated JPEG XL"},
      // An RLE8 header of no stated size: zeros are ends of lines, which
      // pass the image's last row long before the data could paint it.
      {"BMP RLE8", BmpRunsPastTheirRow(20000, 20000, 0), "refused as a bomb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const Measured run =
        RunMeasured({"resize", "-", Path("out.ppm"), "--scale", "50"}, c.start, kGigabyte);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_LT(run.peakKb, kPeakBoundKb);
    EXPECT_FALSE(std::filesystem::exists(Path("out.ppm")));
  }
}

// A real image followed by a gigabyte of zeros: read up to its end (IEND,
// EOI), resized, and the zeros never read.
TEST_F(HostileInput, ImageFollowedByAGigabyteOfZerosIsReadToItsEndOnly) {
  Bytes png = PngStart(4, 4);
  Bytes raw;
  for (int y = 0; y < 4; ++y) {
    raw.push_back(0);  // filter type None
    for (int i = 0; i < 12; ++i) raw.push_back(static_cast<uint8_t>(y * 40 + i * 9));
  }
  Bytes packed(compressBound(raw.size()));
  uLongf packedSize = packed.size();
  compress(packed.data(), &packedSize, raw.data(), raw.size());
  packed.resize(packedSize);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  for (const Bytes& image : {png, Jpeg(16)}) {
    const Measured run = RunMeasured({"resize", "-", Path("out.ppm"), "--scale", "50"}, image,
                                     uint64_t{1} << 30);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_LT(run.peakKb, kPeakBoundKb);
    EXPECT_TRUE(std::filesystem::exists(Path("out.ppm")));
    std::filesystem::remove(Path("out.ppm"));
  }
}

// Every scan costs a pass over the image: a file with more than any
// encoder writes is refused, while the usual progression still reads.
TEST_F(HostileInput, TooManyScansAreRefusedAndUsualOnesRead) {
  const Measured usual =
      RunMeasured({"resize", Put("usual.jpg", Jpeg(64, UsualScans())), Path("usual.ppm"),
                   "--scale", "50"});
  EXPECT_EQ(usual.exitCode, 0) << usual.err;
  ExpectRefusedCheaply(Put("many-scans.jpg", Jpeg(64, ManyScans())), "more than 500 scans");
  // A scan that sends coefficients already sent: libjpeg warns of a bogus
  // progression and would go on; it is damage.
  ExpectRefusedCheaply(Put("repeated-scan.jpg", WithScanRepeated(Jpeg(64, UsualScans()), 1)),
                       "corrupt");
}

// libjxl traps (SIGILL) when an allocation is refused; under a limit on the
// address space too low for it, a JPEG XL encode is refused as memory run
// out (exit 1) and a decode as an input too large for this machine (exit 2),
// each in one line before libjxl starts, and nothing is written. Without the
// check, 400 MB stopped each encode below, and 200 MB the decode, with
// SIGILL.
TEST_F(HostileInput, JxlUnderAnAddressLimitIsRefusedInOneLineNotTrapped) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow does not fit under a limit on the address space";
#endif
  const std::string tiny =
      Put("tiny.ppm", Bytes{'P', '6', ' ', '2', ' ', '1', ' ', '2', '5', '5', '\n', 1, 2, 3, 200, 100, 50});
  // 3000 x 3000, lossless: libjxl decodes it in some 230 MB.
  const std::string large = Path("large.jxl");
  ASSERT_EQ(RunVelbrook({"resample", tiny, large, "-s", "3000x3000!", "--lossless"}).exitCode, 0);
  const std::string out = Path("out.jxl");
  const std::string png = Path("out.png");
  struct Case {
    const char* what;
    std::vector<std::string> words;
    rlim_t limit;
    int code;
    const char* says;
    std::string output;
  };
  const Case cases[] = {
      {"resize encoding", {"resize", tiny, out, "--width", "4000"}, 400u << 20, 1, "MB to encode", out},
      {"resample encoding", {"resample", tiny, out, "-s", "3000x3000!"}, 400u << 20, 1, "MB to encode", out},
      {"resample decoding", {"resample", large, png, "-s", "10x10"}, 200u << 20, 2, "MB to read", png},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = RunVelbrook(c.words, "/dev/null", "", {{RLIMIT_AS, c.limit}});
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exitCode, c.code) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(c.output));
  }
}

}  // namespace
