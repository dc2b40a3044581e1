// Where a PNG's decoding time goes, one thread, the file in memory:
//   png_decode FILE.png [RUNS]
// prints the median and the range over RUNS (5) of: libpng row by row on
// zlib, as our reader did before ISA-L; zlib's inflate of the IDAT stream
// alone; ISA-L's inflate of it alone (8 KiB in, 256 KiB out at a time, as
// the reader feeds it); and our reader (DecodePng: ISA-L's inflate, libpng
// unfiltering), with a check that it gives libpng's pixels.
#include <isa-l/igzip_lib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "PngFormat.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The cursor libpng hands back to ReadMemory: it borrows the file's bytes, and `at` is the offset
// of the next unread one. It must outlive the libpng calls that read through it.
struct Memory {
  const Bytes* file;
  size_t at = 0;
};

// Delivers exactly `length` bytes, as libpng's callback has no way to report a short read. When
// too few are left, png_error does not return: it jumps to the setjmp in LibpngRows.
void ReadMemory(png_structp png, png_bytep out, size_t length) {
  Memory& memory = *static_cast<Memory*>(png_get_io_ptr(png));
  if (memory.at + length > memory.file->size()) png_error(png, "the file ends early");
  std::memcpy(out, memory.file->data() + memory.at, length);
  memory.at += length;
}

// libpng on zlib, row by row into 8-bit samples as the file has them.
Bytes LibpngRows(const Bytes& file) {
  Memory memory{&file};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes pixels;
  // The direct call yields 0; a libpng error comes back here with a nonzero value, so the
  // structures are freed before the exception leaves.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("libpng cannot read the file");
  }
  png_set_read_fn(png, &memory, ReadMemory);
  png_read_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  pixels.resize(rowBytes * height);
  for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels.data() + y * rowBytes, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels;
}

// Joins the data of the IDAT chunks in file order, since one zlib stream may be split between them
// at any byte. The walk starts after the 8-byte signature; a chunk has 12 bytes around its data
// (length, type, CRC), so an IHDR of 13 at offset 8 leads to offset 33.
Bytes IdatStream(const Bytes& file) {
  Bytes stream;
  for (size_t at = 8; at + 12 <= file.size();) {
    const size_t length = (size_t{file[at]} << 24) | (size_t{file[at + 1]} << 16) |
                          (size_t{file[at + 2]} << 8) | file[at + 3];
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) {
      stream.insert(stream.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                    file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    }
    at += 12 + length;
  }
  return stream;
}

// Inflates in a single call, so `out` must already have room for the whole result; it is not
// resized, and the return value tells how much was written.
size_t ZlibInflate(const Bytes& stream, Bytes& out) {
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<uint8_t*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return z.total_out;
}

size_t IsalInflate(const Bytes& stream, Bytes& out) {
  constexpr size_t kIn = 8192, kOut = 262144;
  // On the heap because ISA-L's state embeds large buffers.
  std::vector<inflate_state> state(1);
  isal_inflate_init(state.data());
  inflate_state& z = state[0];
  // Set after the init, which resets it; it makes ISA-L expect the zlib header and trailer around
  // the deflate data.
  z.crc_flag = ISAL_ZLIB;
  size_t in = 0, made = 0;
  while (z.block_state != ISAL_BLOCK_FINISH) {
    // Refills only once the last piece is used up: 20000 bytes go in as 8192, 8192 and 3616.
    if (z.avail_in == 0) {
      if (in == stream.size()) break;
      z.next_in = const_cast<uint8_t*>(stream.data()) + in;
      z.avail_in = static_cast<uint32_t>(std::min(kIn, stream.size() - in));
      in += z.avail_in;
    }
    // `made` is both the bytes written so far and the offset where the next piece goes.
    z.next_out = out.data() + made;
    z.avail_out = static_cast<uint32_t>(std::min(kOut, out.size() - made));
    const uint32_t room = z.avail_out;
    if (isal_inflate(&z) < 0) throw std::runtime_error("ISA-L finds the stream damaged");
    made += room - z.avail_out;
  }
  return made;
}

void Time(const char* what, int runs, const std::function<void()>& run) {
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // Needs at least one run. With 5 runs the median is index 2; with 4 it is also index 2, the
  // upper of the middle two.
  std::sort(seconds.begin(), seconds.end());
  std::printf("%-48s %.3f s (%.3f-%.3f)\n", what, seconds[seconds.size() / 2], seconds.front(),
              seconds.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: png_decode FILE.png [RUNS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  // A file that cannot be opened leaves this empty, and LibpngRows then throws.
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  try {
    const Bytes stream = IdatStream(file);
    const Bytes reference = LibpngRows(file);
    // Inflated rows carry a filter byte each, so they outgrow the pixels: a one-pixel-wide 8-bit
    // grey image needs exactly twice as much. Allocated here, outside the timings.
    Bytes out(reference.size() * 2 + (size_t{1} << 20));
    Time("libpng on zlib, row by row", runs, [&] { LibpngRows(file); });
    Time("zlib's inflate of the IDAT stream alone", runs, [&] { ZlibInflate(stream, out); });
    Time("ISA-L's inflate of the IDAT stream alone", runs, [&] { IsalInflate(stream, out); });
    Time("our reader (ISA-L, libpng unfiltering)", runs,
         [&] { velbrook::imageio::DecodePng(file, argv[1]); });
    const bool same = velbrook::imageio::DecodePng(file, argv[1]).pixels == reference;
    std::printf("our reader's pixels are libpng's own: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "png_decode: %s\n", e.what());
    return 1;
  }
}
