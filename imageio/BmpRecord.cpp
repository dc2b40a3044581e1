// BMP in the format table: our own reader and writer.
#include "BmpFormat.h"
#include "FormatRecords.h"

namespace velbrook::imageio {

namespace {

std::unique_ptr<RowSink> OpenWriter(const ImageInfo& info, ByteSink& output,
                                    const std::string& path, const WriteOptions&) {
  return OpenBmpSink(info, output, path);
}

}  // namespace

const FormatRecord kBmpRecord = {
    ImageFormat::kBmp,
    "BMP",
    "bmp",
    {"bmp"},
    [](const uint8_t* start, size_t size) { return LooksLikeBmp({start, start + size}); },
    OpenBmpSource,
    OpenWriter,
    FormatOptions{/*quality=*/false, /*lossless=*/false, /*palette=*/false},
    FormatHolds{/*gray=*/true, /*alpha=*/true, /*sixteenBits=*/false, /*palette=*/true,
                /*icc=*/true, /*exif=*/false, /*xmp=*/false, /*iptc=*/false, /*comment=*/false,
                /*resolution=*/true, /*pages=*/false},
};

}  // namespace velbrook::imageio
