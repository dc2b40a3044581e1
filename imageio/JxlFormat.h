// JPEG XL files through libjxl. Read from the byte source as it arrives
// (libjxl takes its input in pieces): the first frame, upright (libjxl
// applies the file's orientation), gray or RGB with alpha where it has one,
// more than 8 bits converted to 8 by libjxl (with the note); its ICC
// profile (unless it is plain sRGB), Exif (orientation set to 1) and XMP
// come along. A JPEG that was recompressed losslessly is given back by
// libjxl as the JPEG it was and read by the JPEG reader: the original's
// pixels and metadata. Written:
// gray or RGB, with or without alpha, at a quality (cjxl's scale) or
// lossless, with the profile, Exif and XMP.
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

// A bare codestream (FF 0A) or the container's signature box.
bool LooksLikeJxl(const std::vector<uint8_t>& bytes);

// Throws ImageError naming the input: kDamaged for a malformed or truncated
// file, the size checks' errors before any pixel memory is taken.
std::unique_ptr<RowSource> OpenJxlSource(ByteSource& input, const SizeCheck& check = {});

// Rows gathered, encoded at the end. Throws ImageError naming `name`.
std::unique_ptr<RowSink> OpenJxlSink(const ImageInfo& info, int quality, bool lossless,
                                     ByteSink& output, const std::string& name);

Image DecodeJxl(const std::vector<uint8_t>& bytes, const std::string& name,
                const SizeCheck& check = {});
std::vector<uint8_t> EncodeJxl(const Image& image, int quality, bool lossless, const std::string& name);

}  // namespace velbrook::imageio
