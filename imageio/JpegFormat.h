// JPEG files through libjpeg-turbo: decoding from a byte source into an 8-bit gray
// or RGB Image, and encoding one at a chosen quality.
//
// CMYK images are turned into sRGB (ColourManagement) and carry its
// profile. The ICC profile that fits the pixels (APP2, in as many chunks as it
// takes) is carried in Image::iccProfile and the Exif block (the APP1
// payload, "Exif\0\0" and all) in Image::exif, so an encoded JPEG gets both
// back unchanged; XMP (APP1), IPTC (in Photoshop's APP13), comments (COM)
// and the JFIF density in Image::metadata.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "Image.h"
#include "ImageFormat.h"
#include "ImageSize.h"
#include "RowSink.h"
#include "RowSource.h"

namespace velbrook::imageio {

constexpr int kDefaultJpegQuality = kDefaultQuality;

// More scans than any encoder writes (a progressive file has about ten): a
// file with more is refused as damaged, since each scan costs a pass over
// the image; so is one whose scans do not fit together.
constexpr int kMaxJpegScans = 500;

// True when the bytes begin with a JPEG start-of-image marker.
bool LooksLikeJpeg(const std::vector<uint8_t>& bytes);

// A reader of `input` (which must outlive it) through a libjpeg source
// manager on it, header read; the rows are decoded as they are asked for,
// reading only as far as the file's end marker, with the errors DecodeJpeg
// lists and those of CheckMemoryBudget.
std::unique_ptr<RowSource> OpenJpegSource(ByteSource& input, const SizeCheck& check = {});

// The header and metadata written to `output`, then the rows as they come
// (gray or RGB, 8 bits) as a baseline JPEG of `quality` 1..100; what
// `output` throws passes through. Throws ImageError, naming `name`, for
// what JPEG cannot hold.
std::unique_ptr<RowSink> OpenJpegSink(const ImageInfo& info, int quality,
                                      ByteSink& output, const std::string& name);

// Throws ImageError, naming `name`, for a corrupt or truncated file
// (ImageProblem::kDamaged), for a valid one this library does not decode
// (lossless, 12-bit: kUnsupported) and for a declared size that
// CheckDeclaredSize refuses. Damaged entropy-coded data, which libjpeg only
// warns about, counts as corrupt; a file whose only fault is a missing end
// marker is read, with a warning through Warn.
Image DecodeJpeg(const std::vector<uint8_t>& bytes, const std::string& name,
                 const SizeCheck& check = {});

// A gray or RGB image as a baseline JPEG of `quality` 1..100 with its
// metadata. Throws ImageError, naming `name`, otherwise.
std::vector<uint8_t> EncodeJpeg(const Image& image, int quality,
                                const std::string& name);

}  // namespace velbrook::imageio
