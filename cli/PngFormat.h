// PNG files through libpng, in memory: decoding into the 8-bit RGB Image the
// filter works on, and encoding one. Files themselves are ImageFile's
// business (the output goes through a temporary file).
//
// Grayscale and palette images are expanded to RGB. An alpha channel, a
// transparency chunk or 16 bits per sample are refused: the filter would
// lose them. The ICC profile (iCCP) of RGB data is carried in
// Image::iccProfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"
#include "ImageSize.h"

// True when the bytes begin with the PNG signature.
bool LooksLikePng(const std::vector<uint8_t>& bytes);

// Throws ImageError, naming `name`, for a corrupt, truncated or unsupported
// file and for a declared size that CheckDeclaredSize refuses.
Image DecodePng(const std::vector<uint8_t>& bytes, const std::string& name,
                const SizeCheck& check = {});

// A 3-channel image as an 8-bit RGB PNG with its ICC profile, if any.
// Throws ImageError, naming `name`, for anything else.
std::vector<uint8_t> EncodePng(const Image& image, const std::string& name);
