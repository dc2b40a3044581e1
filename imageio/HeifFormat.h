// HEIF files through libheif: HEIC (HEVC) and AVIF (AV1). Read: the
// primary image with its transformations applied as the format defines
// them (rotation, mirror, crop), gray or RGB, with alpha where it has one,
// more than 8 bits converted to 8 by libheif (with the note); its ICC
// profile, Exif and XMP (the Exif orientation set to 1, since the
// transformations, not the tag, turn a HEIF image). Written: gray or RGB,
// with or without alpha, lossy at a quality or lossless (RGB coded as it
// is: 4:4:4 with the identity matrix, every sample kept), with the
// profile, Exif and XMP, where this libheif has the format's encoder.
//
// HEIF needs random access to its boxes: libheif reads memory and a
// regular file where they lie, and a pipe as far as it asks, copied to an
// unnamed temporary file (HeifInput).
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

enum class HeifCodec { kHeic, kAvif };

// An ISO box "ftyp" first whose major brand is an AV1 image's ("avif",
// "avis"), or any other HEIF brand ("heic", "heix", "hevc", "hevx",
// "heim", "heis", "mif1", "msf1").
bool LooksLikeAvif(const std::vector<uint8_t>& bytes);
bool LooksLikeHeif(const std::vector<uint8_t>& bytes);

// Throws ImageError naming the input: kDamaged for a malformed or truncated
// file, kUnsupported for what this libheif cannot decode, and the size
// checks' errors (before anything is decoded).
std::unique_ptr<RowSource> OpenHeifSource(ByteSource& input, const SizeCheck& check = {});

// Rows gathered, encoded at the end. Throws ImageError naming `name` when
// libheif has no encoder for `codec` or refuses the image.
std::unique_ptr<RowSink> OpenHeifSink(const ImageInfo& info, HeifCodec codec, int quality,
                                      bool lossless, ByteSink& output, const std::string& name);

Image DecodeHeif(const std::vector<uint8_t>& bytes, const std::string& name,
                 const SizeCheck& check = {});
std::vector<uint8_t> EncodeHeif(const Image& image, HeifCodec codec, int quality, bool lossless,
                                const std::string& name);

}  // namespace velbrook::imageio
