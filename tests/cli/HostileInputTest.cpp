// Small files that claim large images, and inputs that never end: each is
// refused with one line, and the program's peak memory (the child's
// getrusage, a bound and not a timing) stays far below what the file
// claims. The files are spelled out here from the formats' definitions:
// PNG chunks with their CRCs, JPEGs from libjpeg with their frame header
// patched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "CommandRunner.h"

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
// stdout to /dev/null and stderr captured; the peak memory comes from
// wait4's rusage of that child alone.
Measured RunMeasured(const std::vector<std::string>& words, const Bytes& input = {}) {
  const std::string program = VELBROOK_PROGRAM;
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int feed[2];
  int errors[2];
  if (pipe(feed) != 0 || pipe(errors) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(input.empty() ? open("/dev/null", O_RDONLY) : feed[0], 0);
    dup2(open("/dev/null", O_WRONLY), 1);
    dup2(errors[1], 2);
    close(feed[1]);
    close(errors[0]);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(feed[0]);
  close(errors[1]);
  // Small enough for the pipe's buffer: written whole before reading.
  if (!input.empty() && write(feed[1], input.data(), input.size()) < 0) ADD_FAILURE() << "feed";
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
       "truncated pixel data"},
      // Beyond what the module can take: refused from the header.
      {"claims-32767x32767.png", PngClaiming(32767, 32767), "--limit-pixels"},
      {"claims-30000x30000.jpg", WithJpegSize(Jpeg(16), 30000, 30000), "--limit-pixels"},
      {"huge-text-chunk.png", PngWithHugeTextChunk(), "corrupt or truncated PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefusedCheaply(Put(c.name, c.bytes), c.says);
    // Through a pipe nothing tells the file's size beforehand.
    ExpectRefusedCheaply("/dev/stdin", c.says, c.bytes);
  }
}

TEST_F(HostileInput, EndlessInputIsRefusedFromItsFirstBytes) {
  ExpectRefusedCheaply("/dev/zero", "not a PNG, JPEG");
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

}  // namespace
