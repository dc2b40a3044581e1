// TIFF files through libtiff. Reading streams from a file as it lies on
// disk, from memory, or from a pipe copied to an unnamed temporary file
// (never to memory), a band of strips or tiles at a time. Reading takes the first image of
// the file: 8- or 16-bit gray, RGB or palette samples with or without alpha,
// in strips or tiles, interleaved or in planes, with any compression this
// libtiff decodes; 16-bit samples are rounded to 8, associated alpha is
// divided out. Other layouts (fewer bits per sample, YCbCr without JPEG
// compression, CIE L*a*b*) go through libtiff's RGBA conversion without
// alpha; CMYK (8 or 16 bits) is turned into sRGB (ColourManagement), other
// inks and floating-point samples are refused. The ICC profile, XMP,
// IPTC, resolution, orientation and Exif come along.
//
// Writing: 8-bit gray, gray and alpha, RGB or RGBA in Deflate-compressed
// strips with the horizontal predictor, with the same metadata.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "ByteSource.h"
#include "Image.h"
#include "ImageSize.h"
#include "RowSink.h"
#include "RowSource.h"

namespace velbrook::imageio {

// True when the bytes begin with a TIFF header (either byte order, classic
// or BigTIFF).
bool LooksLikeTiff(const std::vector<uint8_t>& bytes);

// A reader of `input` (which must outlive it), its first directory read;
// rows are decoded a band at a time as they are asked for. Throws
// ImageError, naming the input, for a corrupt, truncated or unsupported
// file, for a declared size that CheckDeclaredSize refuses and for one
// whose buffers CheckMemoryBudget refuses.
std::unique_ptr<RowSource> OpenTiffSource(ByteSource& input, const SizeCheck& check = {});

// The file in memory decoded whole, with OpenTiffSource's errors.
Image DecodeTiff(const std::vector<uint8_t>& bytes, const std::string& name,
                 const SizeCheck& check = {});

// The rows written as they come, strip by strip, into an unnamed temporary
// file, sent to `output` once complete; what `output` throws passes
// through. Throws ImageError, naming `name`, when libtiff fails.
std::unique_ptr<RowSink> OpenTiffSink(const ImageInfo& info, ByteSink& output,
                                      const std::string& name);

// The image through OpenTiffSink into memory.
std::vector<uint8_t> EncodeTiff(const Image& image, const std::string& name);

}  // namespace velbrook::imageio
