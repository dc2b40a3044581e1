// GIF in the format table: read only (giflib for the first frame).
#include "FormatRecords.h"
#include "GifFormat.h"

namespace velbrook::imageio {

const FormatRecord kGifRecord = {
    ImageFormat::kGif,
    "GIF",
    "gif",
    {"gif"},
    [](const uint8_t* start, size_t size) { return LooksLikeGif({start, start + size}); },
    OpenGifSource,
    nullptr,
    FormatOptions{/*quality=*/false, /*lossless=*/false, /*palette=*/false},
    FormatHolds{/*gray=*/true, /*alpha=*/true, /*sixteenBits=*/false, /*palette=*/true,
                /*icc=*/false, /*exif=*/false, /*xmp=*/false, /*iptc=*/false, /*comment=*/true,
                /*resolution=*/false, /*pages=*/true},
    /*writes=*/false,
};

}  // namespace velbrook::imageio
