// Binary PPM (P6, RGB) and PAM (P7, gray or RGB, with or without alpha)
// images: a row source reading the pixels straight from the input into
// place, a row sink, and whole images in memory through them. Samples of
// any maxval (1 to 65535; two bytes each above 255) are read as 8 bits,
// round(v * 255 / maxval); files are written with maxval 255. Plain-text
// PNM and other depths are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "Image.h"
#include "ImageSize.h"
#include "RowSink.h"
#include "RowSource.h"

namespace velbrook::imageio {

enum class PnmKind { kPpm, kPam };

// True when the bytes begin with the signature of a P6 or P7 file.
bool LooksLikePnm(const std::vector<uint8_t>& bytes);

// Reads the header from `input`, which must begin with it. Throws
// ImageError, naming the input, for a malformed or truncated header, a
// maxval outside 1 to 65535, an unsupported depth or tuple type, a
// declared size that CheckDeclaredSize refuses, or (when the input's size
// is known) fewer pixel bytes than the header declares; a stream that ends
// early is refused with the same message at the row it ends in, and a
// sample above the maxval at its row. Nothing after the pixels is read.
std::unique_ptr<RowSource> OpenPnmSource(ByteSource& input,
                                         const SizeCheck& check = {});

// The header written to `output`, then the rows as they come. Throws
// ImageError, naming `name`, when the kind cannot hold the image.
std::unique_ptr<RowSink> OpenPnmSink(const ImageInfo& info, PnmKind kind,
                                     ByteSink& output, const std::string& name);

// The same in memory.
Image DecodePnm(const std::vector<uint8_t>& bytes, const std::string& name,
                const SizeCheck& check = {});

// The image as a P6 (gray written as RGB; no alpha) or P7 file. Throws
// ImageError, naming `name`, when the kind cannot hold the image.
std::vector<uint8_t> EncodePnm(const Image& image, PnmKind kind,
                               const std::string& name);

}  // namespace velbrook::imageio
