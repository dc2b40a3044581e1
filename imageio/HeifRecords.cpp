// HEIC and AVIF in the format table: one libheif reader for both, told
// apart by their brands; each written with its own codec.
#include "FormatRecords.h"
#include "HeifFormat.h"

namespace velbrook::imageio {

namespace {

std::unique_ptr<RowSink> OpenHeicWriter(const ImageInfo& info, ByteSink& output,
                                        const std::string& path, const WriteOptions& options) {
  return OpenHeifSink(info, HeifCodec::kHeic, options.quality, options.lossless, output, path);
}

std::unique_ptr<RowSink> OpenAvifWriter(const ImageInfo& info, ByteSink& output,
                                        const std::string& path, const WriteOptions& options) {
  return OpenHeifSink(info, HeifCodec::kAvif, options.quality, options.lossless, output, path);
}

// AV1 keeps a monochrome coding as it was written; Debian's HEVC decoder
// hands one back with chroma planes, so a gray HEIC reads back as RGB.
constexpr FormatHolds HeifHolds(bool gray) {
  return FormatHolds{gray,         /*alpha=*/true, /*sixteenBits=*/true, /*palette=*/false,
                     /*icc=*/true, /*exif=*/true,  /*xmp=*/true,         /*iptc=*/false,
                     /*comment=*/false, /*resolution=*/false, /*pages=*/true};
}

}  // namespace

// AVIF's brands come first: an AVIF file names "mif1" among its others.
const FormatRecord kAvifRecord = {
    ImageFormat::kAvif,
    "AVIF",
    "avif",
    {"avif"},
    [](const uint8_t* start, size_t size) { return LooksLikeAvif({start, start + size}); },
    OpenHeifSource,
    OpenAvifWriter,
    FormatOptions{/*quality=*/true, /*lossless=*/true, /*palette=*/false},
    HeifHolds(/*gray=*/true),
};

const FormatRecord kHeicRecord = {
    ImageFormat::kHeic,
    "HEIC",
    "heic",
    {"heic", "heif"},
    [](const uint8_t* start, size_t size) {
      return LooksLikeHeif({start, start + size}) && !LooksLikeAvif({start, start + size});
    },
    OpenHeifSource,
    OpenHeicWriter,
    FormatOptions{/*quality=*/true, /*lossless=*/true, /*palette=*/false},
    HeifHolds(/*gray=*/false),
};

}  // namespace velbrook::imageio
