// Binary PPM (P6, RGB) and PAM (P7, RGB or RGB_ALPHA) images with 8-bit
// samples, in memory: decoding into an Image and encoding one. Reading and
// writing the files is the caller's business (OutputFile for the output).
// Plain-text PNM, other depths and maxvals other than 255 are refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"
#include "ImageSize.h"

enum class PnmKind { kPpm, kPam };

// True when the bytes begin with the signature of a P6 or P7 file.
bool LooksLikePnm(const std::vector<uint8_t>& bytes);

// Throws ImageError, naming `name`, for a malformed or truncated header, an
// unsupported maxval, depth or tuple type, a declared size that
// CheckDeclaredSize refuses, or fewer pixel bytes than the header declares.
Image DecodePnm(const std::vector<uint8_t>& bytes, const std::string& name,
                const SizeCheck& check = {});

// The image as a P6 (3 channels only) or P7 file. Throws ImageError, naming
// `name`, when the kind cannot hold the image.
std::vector<uint8_t> EncodePnm(const Image& image, PnmKind kind,
                               const std::string& name);
