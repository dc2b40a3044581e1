// Colour conversions through LittleCMS (lcms2): CMYK pixels (a CMYK JPEG or
// TIFF) into sRGB, and --to-srgb's conversion of an image with an ICC
// profile into sRGB. Both use relative colorimetric rendering with black
// point compensation, the editor's default for a conversion; the result
// carries lcms2's own sRGB profile (gray: a gray profile with sRGB's tone
// curve). A CMYK image without a profile, or whose profile lcms2 cannot
// use, is converted by the naive formula R = (1 - C)(1 - K) (G from M, B
// from Y), which a warning names. Nothing of lcms2's own text reaches a
// message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RowSource.h"

namespace velbrook::imageio {

// lcms2's sRGB profile, serialised: what a converted image carries.
const std::vector<uint8_t>& SrgbProfile();
// A gray profile of sRGB's white point and tone curve (a gray image's sRGB).
const std::vector<uint8_t>& SrgbGrayProfile();

class CmykToSrgb {
 public:
  // `profile`: the file's CMYK profile, empty for none. `inverted`: the
  // samples say 255 for no ink (Adobe's CMYK JPEGs), not 0. `name` is the
  // file's, for the warning.
  CmykToSrgb(const std::vector<uint8_t>& profile, bool inverted, const std::string& name);
  ~CmykToSrgb();
  CmykToSrgb(const CmykToSrgb&) = delete;
  CmykToSrgb& operator=(const CmykToSrgb&) = delete;

  // `pixels` CMYK samples (4 bytes each) into RGB (3 bytes each).
  void Convert(const uint8_t* cmyk, uint8_t* rgb, size_t pixels) const;

 private:
  void* transform_ = nullptr;  // cmsHTRANSFORM; null: the naive formula
  bool inverted_;
};

// An image of `channels` (1 gray, 2 gray + alpha, 3 RGB, 4 RGBA) of
// `bitDepth` 8 or 16 (host order) in the space of `profile`, turned into
// sRGB a row at a time; alpha is copied. Throws ImageError naming `name`
// when lcms2 cannot use the profile for these pixels.
class ProfileToSrgb {
 public:
  ProfileToSrgb(const std::vector<uint8_t>& profile, int32_t channels, int32_t bitDepth,
                const std::string& name);
  ~ProfileToSrgb();
  ProfileToSrgb(const ProfileToSrgb&) = delete;
  ProfileToSrgb& operator=(const ProfileToSrgb&) = delete;

  void Convert(uint8_t* pixels, size_t count) const;  // `count` pixels, in place
  // The profile the converted pixels are in.
  const std::vector<uint8_t>& profile() const;

 private:
  void* transform_ = nullptr;
  int32_t channels_;
};

// --to-srgb: the rows of `source` in sRGB when its header carries an ICC
// profile other than sRGB's (the header then carries sRGB's); a source
// without one is taken to be in sRGB already and is given back as it is.
std::unique_ptr<RowSource> RowsInSrgb(std::unique_ptr<RowSource> source, const std::string& name);

}  // namespace velbrook::imageio
