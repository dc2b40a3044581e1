// HEIF files made with libheif directly, not with the codec under test.
#pragma once

#include <cstdint>
#include <vector>

#include "Image.h"

using Bytes = std::vector<uint8_t>;

// Whether this libheif has an AV1 encoder (Debian's carries libaom's).
bool HaveAvifEncoder();

// A monochrome AVIF of `gray` (1 channel, or 2 with alpha): its Y plane
// (and alpha) handed to libheif's AV1 encoder as a monochrome image, at
// quality 80. Throws std::runtime_error when libheif refuses.
Bytes MonochromeAvif(const velbrook::imageio::Image& gray);

// Whether an AVIF's AV1 configuration (av1C) sets mono_chrome: the third
// byte of the record, bit 4 (marker and version, profile and level, then
// tier, high_bitdepth, twelve_bit, mono_chrome, ...). False without one.
bool Av1ConfigurationSaysMonochrome(const Bytes& avif);
