// PNG in the format table.
#include "FormatRecords.h"
#include "PngFormat.h"

namespace velbrook::imageio {

namespace {

std::unique_ptr<RowSource> OpenReader(ByteSource& input, const SizeCheck& check) {
  return OpenPngSource(input, check);
}

std::unique_ptr<RowSink> OpenWriter(const ImageInfo& info, ByteSink& output,
                                    const std::string& path, const WriteOptions& options) {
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
    FormatOptions{/*quality=*/false, /*lossless=*/false, /*palette=*/true, /*compression=*/true},
    FormatHolds{/*gray=*/true, /*alpha=*/true, /*sixteenBits=*/true, /*palette=*/true,
                /*icc=*/true, /*exif=*/true, /*xmp=*/true, /*iptc=*/false, /*comment=*/true,
                /*resolution=*/true, /*pages=*/false},
};

}  // namespace velbrook::imageio
