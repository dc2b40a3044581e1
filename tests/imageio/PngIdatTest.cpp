// The pixel data of a PNG as our reader inflates it: the rows of any
// split of the zlib stream into IDAT chunks, and every damage PNG's
// checks find refused. Files are spelled out here from the format: an
// IHDR, rows under filter type 0 (none) deflated by zlib's compress2,
// each chunk's CRC-32 over its type and data, the zlib stream's adler32
// at its end.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <functional>
#include <string>

#include "FormatFixtures.h"
#include "ImageErrors.h"
#include "PngFormat.h"

using namespace velbrook::imageio;

namespace {

void PutBigEndian(Bytes& to, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<uint8_t>(value >> shift));
}

void Chunk(Bytes& png, const char* type, const Bytes& data) {
  PutBigEndian(png, static_cast<uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  PutBigEndian(png, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// An 8-bit RGB image's rows, each after its filter type byte 0.
Bytes Unfiltered(const Image& image) {
  Bytes rows;
  const size_t rowBytes = image.RowBytes();
  for (int32_t y = 0; y < image.height; ++y) {
    rows.push_back(0);
    const auto row = image.pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * rowBytes);
    rows.insert(rows.end(), row, row + static_cast<std::ptrdiff_t>(rowBytes));
  }
  return rows;
}

Bytes ZlibStream(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes stream(size);
  EXPECT_EQ(compress2(stream.data(), &size, data.data(), static_cast<uLong>(data.size()), 6), Z_OK);
  stream.resize(size);
  return stream;
}

// The signature, IHDR, `idat` as the chunks it is cut into, IEND.
Bytes PngFile(const Image& image, const std::vector<Bytes>& idat) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  PutBigEndian(header, static_cast<uint32_t>(image.width));
  PutBigEndian(header, static_cast<uint32_t>(image.height));
  header.insert(header.end(), {8, PNG_COLOR_TYPE_RGB, 0, 0, 0});
  Chunk(png, "IHDR", header);
  for (const Bytes& data : idat) Chunk(png, "IDAT", data);
  Chunk(png, "IEND", {});
  return png;
}

// `stream` cut after each of `sizes` bytes (0: an empty chunk), the rest
// in one chunk.
std::vector<Bytes> Cut(const Bytes& stream, const std::vector<size_t>& sizes) {
  std::vector<Bytes> chunks;
  size_t at = 0;
  for (size_t size : sizes) {
    chunks.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                        stream.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  chunks.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end());
  return chunks;
}

// Made when the rows are asked for, and made ahead on a thread of the
// reader's (a megabyte of rows and more).
std::vector<Image> Images() { return {PatternImage(300, 200), PatternImage(800, 500)}; }

struct Split {
  const char* what;
  std::function<std::vector<Bytes>(const Bytes&)> chunks;
};

TEST(PngIdat, EverySplitOfTheStreamGivesTheRows) {
  const std::vector<Split> splits = {
      {"one chunk", [](const Bytes& s) { return Cut(s, {}); }},
      {"the zlib header alone, empty chunks, a byte", [](const Bytes& s) {
         return Cut(s, {1, 0, 1, 0, 1, 7});
       }},
      {"chunks of 8192 bytes", [](const Bytes& s) {
         return Cut(s, std::vector<size_t>(s.size() / 8192, 8192));
       }},
      {"the adler32 in a chunk of its own", [](const Bytes& s) { return Cut(s, {s.size() - 4}); }},
      {"bytes after the stream's end, and an empty chunk", [](const Bytes& s) {
         Bytes longer = s;
         longer.insert(longer.end(), {1, 2, 3});
         std::vector<Bytes> chunks = Cut(longer, {});
         chunks.emplace_back();
         return chunks;
       }},
  };
  for (const Image& image : Images()) {
    const Bytes stream = ZlibStream(Unfiltered(image));
    for (const Split& split : splits) {
      const Image decoded = DecodePng(PngFile(image, split.chunks(stream)), "in.png");
      EXPECT_EQ(decoded.pixels, image.pixels) << split.what << ", " << image.width;
    }
  }
}

struct Damage {
  const char* what;
  std::function<Bytes(const Image&, const Bytes&)> file;
};

TEST(PngIdat, DamageThatPngsChecksFindIsRefused) {
  const std::vector<Damage> damages = {
      {"a byte of the deflate data changed, the chunk's CRC left", [](const Image& i, Bytes s) {
         Bytes file = PngFile(i, {s});
         file[33 + 8 + s.size() / 2] ^= 0x10;  // signature, IHDR, IDAT's header
         return file;
       }},
      {"a byte of the deflate data changed, the CRC made to match", [](const Image& i, Bytes s) {
         s[s.size() / 2] ^= 0x10;
         return PngFile(i, {s});
       }},
      {"the adler32 changed, the CRC made to match", [](const Image& i, Bytes s) {
         s.back() ^= 1;
         return PngFile(i, {s});
       }},
      {"the stream cut short", [](const Image& i, const Bytes& s) {
         return PngFile(i, {Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(s.size() / 2))});
       }},
      {"the file cut inside the pixel data", [](const Image& i, const Bytes& s) {
         Bytes file = PngFile(i, {s});
         file.resize(33 + 8 + s.size() / 2);
         return file;
       }},
  };
  for (const Image& image : Images()) {
    const Bytes stream = ZlibStream(Unfiltered(image));
    for (const Damage& damage : damages) {
      try {
        DecodePng(damage.file(image, stream), "in.png");
        ADD_FAILURE() << damage.what << ", " << image.width << ": decoded";
      } catch (const ImageError& e) {
        EXPECT_EQ(e.problem, ImageProblem::kDamaged) << damage.what << ": " << e.what();
        // In the reader's words, not the inflater's or libpng's.
        EXPECT_EQ(std::string(e.what()).find("IDAT"), std::string::npos) << e.what();
      }
    }
  }
}

}  // namespace
