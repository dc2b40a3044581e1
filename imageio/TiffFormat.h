// TIFF files through libtiff, in memory. Reading takes the first image of
// the file: 8- or 16-bit gray, RGB or palette samples with or without alpha,
// in strips or tiles, interleaved or in planes, with any compression this
// libtiff decodes; 16-bit samples are rounded to 8, associated alpha is
// divided out. Other layouts (fewer bits per sample, YCbCr without JPEG
// compression, CIE L*a*b*) go through libtiff's RGBA conversion without
// alpha; CMYK and floating-point samples are refused. The ICC profile, XMP,
// IPTC, resolution, orientation and Exif come along.
//
// Writing: 8-bit gray, gray and alpha, RGB or RGBA in Deflate-compressed
// strips with the horizontal predictor, with the same metadata.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"
#include "ImageSize.h"

// True when the bytes begin with a TIFF header (either byte order, classic
// or BigTIFF).
bool LooksLikeTiff(const std::vector<uint8_t>& bytes);

// Throws ImageError, naming `name`, for a corrupt, truncated or unsupported
// file and for a declared size that CheckDeclaredSize refuses.
Image DecodeTiff(const std::vector<uint8_t>& bytes, const std::string& name,
                 const SizeCheck& check = {});

// Throws ImageError, naming `name`, when libtiff fails.
std::vector<uint8_t> EncodeTiff(const Image& image, const std::string& name);
