// A cancellation requested (as the command line's signal handler does) while
// a file is read or written ends every reader and every writer at its next
// step with Interrupted, not with the rest of the image: after the first
// rows of a decode, between the bands of an encode (the formats encoded
// whole stop in the encoding itself). The token reaches them through their
// byte source and sink.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <vector>

#include "FormatFixtures.h"
#include "ImageFile.h"

using namespace velbrook::imageio;

namespace {

const ImageFormat kFormats[] = {ImageFormat::kPng,  ImageFormat::kJpeg, ImageFormat::kWebp,
                                ImageFormat::kTiff, ImageFormat::kPpm,  ImageFormat::kPam};

// Tall enough that no reader has decoded every row when the first are
// asked for: more rows than a TIFF strip, a WebP feed or a zlib buffer.
Image Picture() { return PatternImage(300, 400); }

TEST(Interrupt, EveryReaderStopsAtTheSignal) {
  const Image image = Picture();
  for (const ImageFormat format : kFormats) {
    SCOPED_TRACE(FormatName(format));
    const Bytes file = EncodeImage(image, format, "in");
    Cancellation cancellation;
    ByteSource input(file.data(), file.size(), "in", cancellation);
    const std::unique_ptr<RowSource> source = OpenImageSource(input);
    Bytes rows(source->info().RowBytes() * 8);
    source->ReadRows(rows.data(), source->info().RowBytes(), 8);
    cancellation.Request(SIGINT);
    EXPECT_THROW(
        while (source->nextRow() < source->info().height) {
          source->ReadRows(rows.data(), source->info().RowBytes(), 8);
        },
        Interrupted);
  }
}

TEST(Interrupt, EveryWriterStopsAtTheSignal) {
  const Image image = Picture();
  const size_t rowBytes = static_cast<size_t>(image.width) * 3;
  for (const ImageFormat format : kFormats) {
    SCOPED_TRACE(FormatName(format));
    Cancellation cancellation;
    VectorSink output(cancellation);
    const std::unique_ptr<RowSink> sink = OpenImageSink(format, image, output, "out");
    sink->WriteRows(image.pixels.data(), rowBytes, 8);
    cancellation.Request(SIGTERM);
    EXPECT_THROW(
        {
          sink->WriteRows(image.pixels.data() + 8 * rowBytes, rowBytes, image.height - 8);
          sink->Finish();
        },
        Interrupted);
  }
}

}  // namespace
