// PNG files through libpng, in memory: decoding into the 8-bit RGB Image the
// filter works on, and encoding one. Files themselves are ImageFile's
// business (the output goes through a temporary file).
//
// Gray stays gray; palette images are expanded to RGB (their palette kept
// in Image::palette); an alpha channel or a transparency chunk gives alpha;
// 16-bit samples are rounded to 8. The ICC profile (iCCP) that fits the
// pixels, eXIf, text (XMP, comments, the rest) and pHYs come along.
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

// An image of 1 to 4 channels as an 8-bit PNG with its metadata; with
// `palette`, indexed with the image's palette, each pixel its nearest
// entry. Throws ImageError, naming `name`, when it cannot.
std::vector<uint8_t> EncodePng(const Image& image, const std::string& name,
                               bool palette = false);
