// JPEG XL in the format table: libjxl fed from the byte source, encoded
// whole.
#include "FormatRecords.h"
#include "JxlFormat.h"

namespace velbrook::imageio {

namespace {

std::unique_ptr<RowSink> OpenWriter(const ImageInfo& info, ByteSink& output,
                                    const std::string& path, const WriteOptions& options) {
  return OpenJxlSink(info, options.quality, options.lossless, output, path);
}

}  // namespace

const FormatRecord kJxlRecord = {
    ImageFormat::kJxl,
    "JPEG XL",
    "jxl",
    {"jxl"},
    [](const uint8_t* start, size_t size) { return LooksLikeJxl({start, start + size}); },
    OpenJxlSource,
    OpenWriter,
    FormatOptions{/*quality=*/true, /*lossless=*/true, /*palette=*/false},
    FormatHolds{/*gray=*/true, /*alpha=*/true, /*sixteenBits=*/true, /*palette=*/false,
                /*icc=*/true, /*exif=*/true, /*xmp=*/true, /*iptc=*/false, /*comment=*/false,
                /*resolution=*/false, /*pages=*/true},
};

}  // namespace velbrook::imageio
