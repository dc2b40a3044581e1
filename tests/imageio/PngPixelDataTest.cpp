// The PNG pixel data written in segments on several threads, checked
// against zlib's and libpng's readings of the file: one valid zlib stream
// (header, deflate data, adler32), every row under the filter asked for,
// the pixels back, and the same bytes whatever the thread count.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "FormatFixtures.h"
#include "PngFormat.h"

using namespace velbrook::imageio;

namespace {

using Bytes = std::vector<uint8_t>;

// Larger than a segment (a megabyte of filtered rows) so that segments
// are joined, with smooth runs and noise so that every filter has work.
Image MixedImage(int32_t width, int32_t height, int32_t channels) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) *
                      static_cast<size_t>(channels));
  uint32_t noise = 12345;
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    noise = noise * 1103515245u + 12345u;
    const size_t pixel = i / static_cast<size_t>(channels);
    const size_t x = pixel % static_cast<size_t>(width), y = pixel / static_cast<size_t>(width);
    image.pixels[i] = static_cast<uint8_t>((x + 2 * y + i % static_cast<size_t>(channels) * 40) / 3 +
                                           ((x / 64 + y / 64) % 3 == 0 ? (noise >> 24) % 16 : 0));
  }
  return image;
}

Bytes Encode(const Image& image, const PngChoices& choices) {
  VectorSink output;
  const std::unique_ptr<RowSink> sink = OpenPngSink(image, false, output, "x.png", choices);
  WriteWholeImage(image, *sink);
  sink->Finish();
  return std::move(output.bytes);
}

// The IDAT chunks' data joined, inflated by zlib as one zlib stream.
Bytes InflatedPixelData(const Bytes& png) {
  Bytes stream;
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length = (size_t{png[at]} << 24) | (size_t{png[at + 1]} << 16) |
                          (size_t{png[at + 2]} << 8) | png[at + 3];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
      stream.insert(stream.end(), &png[at + 8], &png[at + 8] + length);
    }
    at += 12 + length;
  }
  Bytes out(1 << 16);
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  z.next_in = stream.data();
  z.avail_in = static_cast<uInt>(stream.size());
  int status = Z_OK;
  size_t have = 0;
  while (status == Z_OK) {
    if (have == out.size()) out.resize(out.size() * 2);
    z.next_out = out.data() + have;
    z.avail_out = static_cast<uInt>(out.size() - have);
    status = inflate(&z, Z_NO_FLUSH);
    have = out.size() - z.avail_out;
  }
  EXPECT_EQ(status, Z_STREAM_END) << (z.msg ? z.msg : "");
  EXPECT_EQ(z.avail_in, 0u);  // nothing after the checksum
  inflateEnd(&z);
  out.resize(have);
  return out;
}

// libpng's numbers of the five filters of method 0.
struct FilterCase {
  PngFilter filter;
  int type;  // PNG's filter type byte; -1 for the adaptive choice
};

TEST(PngPixelData, EveryFilterAndLevelReadsBackOnAnyThreadCount) {
  const FilterCase filters[] = {{PngFilter::kNone, PNG_FILTER_VALUE_NONE},
                                {PngFilter::kSub, PNG_FILTER_VALUE_SUB},
                                {PngFilter::kUp, PNG_FILTER_VALUE_UP},
                                {PngFilter::kAverage, PNG_FILTER_VALUE_AVG},
                                {PngFilter::kPaeth, PNG_FILTER_VALUE_PAETH},
                                {PngFilter::kAdaptive, -1}};
  for (int channels : {1, 3, 4}) {
    const Image image = MixedImage(601, 700 / channels + 5, channels);
    for (const FilterCase& c : filters) {
      for (int level : {0, 1, 6, 9}) {
        SCOPED_TRACE(std::to_string(channels) + " channels, filter " +
                     PngFilterNames()[static_cast<size_t>(c.filter)] + ", level " +
                     std::to_string(level));
        PngChoices choices;
        choices.filter = c.filter;
        choices.compression = level;
        choices.threads = 1;
        const Bytes one = Encode(image, choices);
        choices.threads = 3;
        EXPECT_EQ(Encode(image, choices), one);
        EXPECT_EQ(DecodePng(one, "x.png").pixels, image.pixels);
        const Bytes rows = InflatedPixelData(one);
        const size_t rowBytes = image.RowBytes() + 1;
        ASSERT_EQ(rows.size(), rowBytes * static_cast<size_t>(image.height));
        bool allAsked = true, allValid = true;
        for (size_t at = 0; at < rows.size(); at += rowBytes) {
          allAsked = allAsked && (c.type < 0 || rows[at] == c.type);
          allValid = allValid && rows[at] <= PNG_FILTER_VALUE_PAETH;
        }
        EXPECT_TRUE(allAsked);
        EXPECT_TRUE(allValid);
      }
    }
  }
}

// The default costs no more than libpng with its own defaults (adaptive
// filters, level 6) on the same rows, but for what each cut between
// segments adds: the sync marker's five bytes and a block restarted.
TEST(PngPixelData, DefaultIsNoLargerThanLibpngsDefault) {
  const Image image = MixedImage(1500, 900, 3);
  const Bytes ours = Encode(image, {});
  PngShape shape;
  shape.width = static_cast<png_uint_32>(image.width);
  shape.height = static_cast<png_uint_32>(image.height);
  shape.colorType = PNG_COLOR_TYPE_RGB;
  shape.bitDepth = 8;
  shape.rows = image.pixels;
  const Bytes libpngs = MakePng(shape);
  const size_t segments = (image.RowBytes() + 1) * static_cast<size_t>(image.height) /
                              (size_t{1} << 20) + 1;
  EXPECT_LE(ours.size(), libpngs.size() + 32 * segments);
}

}  // namespace
