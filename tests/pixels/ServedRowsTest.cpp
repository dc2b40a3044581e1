// Rows converted as they are served to a streaming RGB resizer and turned
// back as its rows return give the bytes of the whole-image preparation.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "AlphaPlanes.h"
#include "ChannelResize.h"
#include "EngineResizer.h"
#include "Orientation.h"
#include "RowSink.h"
#include "RowSource.h"
#include "ServedRows.h"

namespace {

using velbrook::test::Bytes;
using velbrook::test::Engine;
using velbrook::test::Size;

// Alpha is the last channel of the two layouts that have it: gray with alpha and RGB with alpha.
bool HasAlpha(int32_t channels) { return channels == 2 || channels == 4; }

// Colour samples a ramp with noise; alpha 0 on the left, 255 on the right,
// partial between, or 255 everywhere.
velbrook::imageio::Image Fixture(Size size, int32_t channels, bool opaque) {
  velbrook::imageio::Image image;
  image.width = size.width;
  image.height = size.height;
  image.channels = channels;
  image.pixels.resize(size.Pixels() * static_cast<size_t>(channels));
  for (size_t i = 0; i < size.Pixels(); ++i) {
    const size_t x = i % static_cast<size_t>(size.width);
    for (int32_t c = 0; c < channels; ++c) {
      uint8_t& sample = image.pixels[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
      // The 91 per channel keeps the colour samples of one pixel different from each other, so
      // swapped channels would be noticed. The sum wraps to eight bits.
      sample = static_cast<uint8_t>((i * 37 + static_cast<size_t>(c) * 91) ^ (i >> 3));
      if (HasAlpha(channels) && c == channels - 1) {
        // Columns 0 and 1 clamp to 0, column 2 gives 20, column 7 gives 220 and column 8 onwards
        // clamps to 255. An image 7 wide therefore peaks at 180 and has no fully opaque column.
        sample = opaque ? 255 : static_cast<uint8_t>(std::clamp<int>(static_cast<int>(x) * 40 - 60, 0, 255));
      }
    }
  }
  return image;
}

// As the whole-image path does it: an opaque alpha dropped, then every
// channel through ResizeChannels.
Bytes Whole(const velbrook::imageio::Image& image, Size to, bool opaque) {
  const Size from{image.width, image.height};
  const velbrook::ChannelResizers resizers{Engine(from, to), Engine(from, to)};
  if (HasAlpha(image.channels) && opaque) {
    // Once alpha is dropped, the channel count passed on falls by one: 4 becomes 3, and 2 becomes
    // 1.
    const Bytes colour = velbrook::DropAlpha(image.pixels.data(), from.Pixels(), image.channels);
    return velbrook::ResizeChannels(colour, from.Pixels(), image.channels - 1, to.Pixels(),
                                    resizers);
  }
  return velbrook::ResizeChannels(image.pixels, from.Pixels(), image.channels, to.Pixels(),
                                  resizers);
}

// As the stream does it: rows served in uneven bands, the capture resized,
// the alpha plane beside it, the result's rows returned in bands.
Bytes Streamed(const velbrook::imageio::Image& image, Size to, bool& opaque) {
  const Size from{image.width, image.height};
  const auto source = velbrook::imageio::ImageRows(image);
  velbrook::RgbRowsServed served(*source);
  // The resizer's side is RGB whatever the source layout; gray is widened and alpha is kept apart.
  EXPECT_EQ(served.info().channels, 3);
  Bytes capture(from.Pixels() * 3);
  const size_t rowBytes = static_cast<size_t>(from.width) * 3;
  for (int32_t top = 0; top < from.height;) {
    // Nine rows are read as bands of 3, 1, 3, 1 and 1, so state carried between calls is exercised
    // with both long and single-row reads.
    const int32_t count = std::min(top % 2 == 0 ? 3 : 1, from.height - top);
    served.ReadRows(capture.data() + static_cast<size_t>(top) * rowBytes, rowBytes, count);
    top += count;
  }
  // Asked only after the last band, because any later row could still hold an alpha below 255.
  opaque = served.opaque();
  const bool keepAlpha = HasAlpha(image.channels) && !opaque;
  std::optional<velbrook::ResampledPlaneRows> alpha;
  if (keepAlpha) {
    // The plane's size is checked while the served rows still hold it; the next statement takes it
    // away.
    EXPECT_EQ(served.alpha().size(), from.Pixels());
    alpha.emplace(served.TakeAlpha(), from.width, from.height, to.width, to.height,
                  velbrook::EngineKernel{});
  }
  const Bytes rgb = Engine(from, to)(capture);

  velbrook::imageio::Image result;
  result.width = to.width;
  result.height = to.height;
  // An opaque alpha is left out of the result, so 4 channels become 3 and 2 become 1. A partly
  // transparent image keeps its layout, as does one without alpha.
  result.channels = HasAlpha(image.channels) && !keepAlpha ? image.channels - 1 : image.channels;
  const auto sink = velbrook::imageio::RowsInto(result);
  // The returned rows get a pointer into the optional, which is declared earlier and so outlives
  // them. Null means that the result has no alpha channel to fill.
  velbrook::RgbRowsReturned returned(*sink, to.width, to.height, result.channels,
                                     alpha ? &*alpha : nullptr);
  const size_t outRowBytes = static_cast<size_t>(to.width) * 3;
  for (int32_t top = 0; top < to.height;) {
    // Bands of four here differ from those used for reading, so neither side can rely on the
    // other's grouping.
    const int32_t count = std::min(4, to.height - top);
    returned.WriteRows(rgb.data() + static_cast<size_t>(top) * outRowBytes, outRowBytes, count);
    top += count;
  }
  // Finish comes after the last band and before the pixels are read out of the result.
  returned.Finish();
  return result.pixels;
}

TEST(ServedRows, EveryLayoutGivesTheWholeImagesBytes) {
  struct Case {
    int32_t channels;
    bool opaque;
  };
  const Case cases[] = {{1, false}, {2, false}, {2, true}, {3, false}, {4, false}, {4, true}};
  // The pairs reduce, enlarge and keep the size, in that order.
  const Size sizes[][2] = {{{13, 9}, {5, 4}}, {{13, 9}, {29, 17}}, {{7, 11}, {7, 11}}};
  for (const Case& c : cases) {
    for (const auto& size : sizes) {
      SCOPED_TRACE(testing::Message() << c.channels << " channels, opaque " << c.opaque << ", "
                                      << size[1].width << " x " << size[1].height);
      const velbrook::imageio::Image image = Fixture(size[0], c.channels, c.opaque);
      bool opaque = false;
      const Bytes streamed = Streamed(image, size[1], opaque);
      // An image without alpha counts as opaque, so the gray and RGB cases expect true although
      // their own flag is false.
      EXPECT_EQ(opaque, !HasAlpha(c.channels) || c.opaque);
      EXPECT_EQ(streamed, Whole(image, size[1], c.opaque));
    }
  }
}

TEST(ServedRows, TurnedRowsServedFromTheHeldImageMatchTheTurnedCopy) {
  const velbrook::imageio::Image stored = Fixture({5, 3}, 2, false);
  for (int orientation = 2; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    // The whole-image turn works on a copy of the samples, leaving the stored image intact for the
    // row reader, which must not outlive it.
    const velbrook::Pixels shown = velbrook::Upright(
        {stored.width, stored.height, stored.channels, stored.pixels}, orientation);
    const auto rows = velbrook::UprightRowsOf(stored, orientation);
    ASSERT_EQ(rows->info().width, shown.width);
    ASSERT_EQ(rows->info().height, shown.height);
    const size_t rowBytes = rows->info().RowBytes();
    Bytes served(rowBytes * static_cast<size_t>(shown.height));
    // Two reads check that the second resumes at row 2. Orientations 5 to 8 swap the sides, so the
    // 5 x 3 image becomes 3 x 5 and the second read covers three rows instead of one.
    rows->ReadRows(served.data(), rowBytes, 2);
    rows->ReadRows(served.data() + 2 * rowBytes, rowBytes, shown.height - 2);
    EXPECT_EQ(served, shown.samples);
  }
}

TEST(ServedRows, GrayServedAsEqualSamplesAndRefusedBackWhenTheyDiffer) {
  const velbrook::imageio::Image gray = Fixture({4, 2}, 1, false);
  const auto source = velbrook::imageio::ImageRows(gray);
  velbrook::RgbRowsServed served(*source);
  Bytes rgb(4 * 2 * 3);
  // The stride of 12 bytes is four pixels of three samples, with no padding between rows.
  served.ReadRows(rgb.data(), 12, 2);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(rgb[3 * i], gray.pixels[i]);
    EXPECT_EQ(rgb[3 * i + 1], gray.pixels[i]);
    EXPECT_EQ(rgb[3 * i + 2], gray.pixels[i]);
  }

  velbrook::imageio::Image result;
  result.width = 4;
  result.height = 2;
  result.channels = 1;
  const auto sink = velbrook::imageio::RowsInto(result);
  velbrook::RgbRowsReturned returned(*sink, 4, 2, 1, nullptr);
  // Index 4 is 3 * 1 + 1. Flipping the lowest bit changes the sample by one, so even the smallest
  // difference between channels must be refused rather than averaged away.
  rgb[4] ^= 1;  // the second pixel's green
  EXPECT_THROW(returned.WriteRows(rgb.data(), 12, 2), std::runtime_error);
}

TEST(ServedRows, AnAlphaPlaneOfAnotherSizeIsRefused) {
  velbrook::imageio::Image result;
  result.width = 4;
  result.height = 2;
  result.channels = 4;
  const auto sink = velbrook::imageio::RowsInto(result);
  // An 8 x 1 plane holds as many samples as the 4 x 2 result has pixels, so comparing counts alone
  // would accept it; width and height have to match.
  velbrook::ResampledPlaneRows wide(Bytes(8), 8, 1, 8, 1, velbrook::EngineKernel{});
  EXPECT_THROW(velbrook::RgbRowsReturned(*sink, 4, 2, 4, &wide), std::invalid_argument);
  // Four channels call for an alpha plane, so passing none is refused as well.
  EXPECT_THROW(velbrook::RgbRowsReturned(*sink, 4, 2, 4, nullptr), std::invalid_argument);
}

}  // namespace
