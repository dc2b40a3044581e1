// PNG files through libpng: decoding from a byte source into the 8-bit RGB Image the
// filter works on, and encoding one. Files themselves are ImageFile's
// business (the output goes through a temporary file).
//
// Gray stays gray; palette images are expanded to RGB (their palette kept
// in Image::palette); an alpha channel or a transparency chunk gives alpha;
// 16-bit samples are rounded to 8. The ICC profile (iCCP) that fits the
// pixels, eXIf, text (XMP, comments, the rest) and pHYs come along.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "Image.h"
#include "ImageSize.h"
#include "PngPixelData.h"
#include "RowSink.h"
#include "RowSource.h"

namespace velbrook::imageio {

// True when the bytes begin with the PNG signature.
bool LooksLikePng(const std::vector<uint8_t>& bytes);

// Throws ImageError, naming `name`, for a corrupt, truncated or unsupported
// file and for a declared size that CheckDeclaredSize refuses.
Image DecodePng(const std::vector<uint8_t>& bytes, const std::string& name,
                const SizeCheck& check = {});

// A reader of `input` (which must outlive it), read straight from it as
// the rows are asked for, header read; the chunks after the pixels join
// info() once the last row is read. DecodePng's errors, and those of
// CheckMemoryBudget.
std::unique_ptr<RowSource> OpenPngSource(ByteSource& input, const SizeCheck& check = {});

// The encoding a PNG gets unless told otherwise: libpng's own choice of
// filters per row and zlib's level 6, which no other level or single
// filter matched in size (bench/README.md), with run lengths wherever they
// come out no larger (photographs: the same size, some three times
// faster), deflated on every processor the process may use. Palette
// images are stored unfiltered, as libpng does. A level given
// (--compression) is zlib's level alone.
PngEncoding DefaultPngEncoding(bool palette);

// The filter names of --filter, in PngFilter's order.
const std::vector<std::string>& PngFilterNames();

// The header and metadata written to `output`, then the rows as they
// come, then the end: the bytes EncodePng gives. What `output` throws
// passes through; ImageError, naming `name`, for what PNG cannot hold.
std::unique_ptr<RowSink> OpenPngSink(const ImageInfo& info, bool palette, ByteSink& output,
                                     const std::string& name, const PngChoices& choices = {});

// An image of 1 to 4 channels as an 8-bit PNG with its metadata; with
// `palette`, indexed with the image's palette, each pixel its nearest
// entry. Throws ImageError, naming `name`, when it cannot.
std::vector<uint8_t> EncodePng(const Image& image, const std::string& name,
                               bool palette = false);

}  // namespace velbrook::imageio
