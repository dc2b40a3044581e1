// PNG in the format table. With --palette, an image without a palette of
// its own gets one made for it, written through the palette writer: its
// pixels are the palette's colours, so each finds its own entry.
#include "Animation.h"
#include "FormatRecords.h"
#include "PngFormat.h"
#include "Quantiser.h"
#include "WholeImageCodec.h"

namespace velbrook::imageio {

namespace {

std::unique_ptr<RowSource> OpenReader(ByteSource& input, const SizeCheck& check) {
  return OpenPngSource(input, check);
}

std::vector<uint8_t> EncodeQuantised(const Image& image, const std::string& path,
                                     const WriteOptions& options,
                                     const Cancellation& cancellation) {
  const QuantisedImage quantised = Quantise(image, {options.dither, false}, path, cancellation);
  Image indexed;
  static_cast<ImageInfo&>(indexed) = image;
  indexed.channels = 4;
  indexed.palette = quantised.palette;
  indexed.pixels.resize(quantised.indices.size() * 4);
  for (size_t i = 0; i < quantised.indices.size(); ++i) {
    std::copy_n(&quantised.palette[size_t{quantised.indices[i]} * 4], 4, &indexed.pixels[i * 4]);
  }
  VectorSink bytes(cancellation);
  const std::unique_ptr<RowSink> sink = OpenPngSink(indexed, true, bytes, path, options.png);
  WriteWholeImage(indexed, *sink);
  sink->Finish();
  return std::move(bytes.bytes);
}

std::unique_ptr<RowSink> OpenWriter(const ImageInfo& info, ByteSink& output,
                                    const std::string& path, const WriteOptions& options) {
  if (options.palette && info.palette.empty()) {
    return EncodeAtEnd(info, output,
                       [path, options](const Image& image, const Cancellation& cancellation) {
                         return EncodeQuantised(image, path, options, cancellation);
                       });
  }
  return OpenPngSink(info, options.palette, output, path, options.png);
}

}  // namespace

const FormatRecord kPngRecord = {
    ImageFormat::kPng,
    "PNG",
    "png",
    {"png"},
    [](const uint8_t* start, size_t size) { return LooksLikePng({start, start + size}); },
    OpenReader,
    OpenWriter,
    FormatOptions{/*quality=*/false, /*lossless=*/false, /*palette=*/true, /*compression=*/true,
                  /*dither=*/true},
    FormatHolds{/*gray=*/true, /*alpha=*/true, /*sixteenBits=*/true, /*palette=*/true,
                /*icc=*/true, /*exif=*/true, /*xmp=*/true, /*iptc=*/false, /*comment=*/true,
                /*resolution=*/true, /*pages=*/false},
};

}  // namespace velbrook::imageio
