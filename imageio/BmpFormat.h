// Windows bitmaps (BMP), read and written by our own code: the variants the
// editor, Windows and the common tools write. Read: 1, 4 and 8 bits a pixel
// through a palette, 16 and 32 through colour masks (BI_RGB's fixed ones or
// BITFIELDS), 24 as BGR; RLE8 and RLE4; bottom-up and top-down; the core
// (OS/2 1.x), INFO and V2 to V5 headers; alpha where the header gives an
// alpha mask; a V5 header's embedded ICC profile; the resolution. Written:
// gray as 8 bits with a gray palette, RGB as 24 bits, alpha as 32 bits with
// masks (a V4 header, V5 to carry an ICC profile), bottom-up, as every
// reader takes them. Not read: OS/2 2.x headers, BMPs holding a JPEG or
// PNG, 64-bit pixels.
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

// "BM" and a DIB header size a bitmap can have: the first 18 bytes.
bool LooksLikeBmp(const std::vector<uint8_t>& bytes);

// Reads the headers and the palette from `input`, which must begin with
// them, and checks them against the input (when its size is known) and
// `check` before any pixel memory is taken. A top-down uncompressed file
// is then read a row at a time as rows are asked for; a bottom-up one, or
// one whose profile follows the pixels, a row at a time where each lies
// (memory, a regular file, or a pipe copied to an unnamed temporary file).
// An RLE file is decoded whole here (its first row comes last); pixels it
// skips are transparent. Throws ImageError naming the input: kDamaged for
// a truncated or inconsistent file and for RLE data that paints or moves
// past its row or image, or is far shorter than the image it claims (a
// decompression bomb), kUnsupported for the variants above. Nothing after
// the pixels (and the profile) is read.
std::unique_ptr<RowSource> OpenBmpSource(ByteSource& input, const SizeCheck& check = {});

// Rows gathered as they come and written bottom-up after the last. Throws
// ImageError, naming `name`, for an image BMP cannot hold (16-bit samples,
// a file above 4 GiB).
std::unique_ptr<RowSink> OpenBmpSink(const ImageInfo& info, ByteSink& output,
                                     const std::string& name);

// The same in memory.
Image DecodeBmp(const std::vector<uint8_t>& bytes, const std::string& name,
                const SizeCheck& check = {});
std::vector<uint8_t> EncodeBmp(const Image& image, const std::string& name);

}  // namespace velbrook::imageio
