// The lcms2 side of colour conversion. Profiles are opened from memory and
// closed once the transform is made; the transforms keep what they need.
// The target is lcms2's own sRGB as it builds it, whose serialised form the
// pixels then carry.
#include "ColourManagement.h"

#include <lcms2.h>

#include <algorithm>

#include "Image.h"
#include "Messages.h"
#include "SampleMath.h"

namespace velbrook::imageio {

namespace {

// Two paths lead to sRGB. CmykToSrgb writes to a separate buffer and falls back to arithmetic when
// no transform can be made; ProfileToSrgb works in place and throws instead. RowsInSrgb wraps a
// source in SrgbRows only when its profile differs from the two serialised ones, and rows read
// through the wrapper are decoded and then converted in the caller's buffer. The serialised
// profiles are built once, on first use, and handed out by reference.
constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;
constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION;

struct Profile {
  explicit Profile(cmsHPROFILE opened) : handle(opened) {}
  ~Profile() {
    if (handle != nullptr) cmsCloseProfile(handle);
  }
  // Two owners would close the handle twice. Open can still return a Profile by value, since the
  // returned temporary is built in place.
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
  cmsHPROFILE handle;
};

Profile Open(const std::vector<uint8_t>& bytes) {
  // A null handle stands both for no profile and for one lcms2 cannot open; callers test only the
  // handle.
  if (bytes.empty()) return Profile(nullptr);
  return Profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

// lcms2 dates a profile it makes with the time it is made; the header's
// date (12 bytes at 24: year, month, day, hour, minute, second) is set to
// a fixed one, so that every run writes the same bytes.
constexpr size_t kDateAt = 24;
// Big-endian 16-bit fields: 0x07, 0xE7 is 7 * 256 + 231 = 2023.
constexpr uint8_t kFixedDate[12] = {0x07, 0xE7, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};  // 2023-01-01

// Takes ownership of `profile` and closes it. The first save, without a buffer, only asks for the
// size; requiring more than 36 bytes keeps the date at 24 to 35 inside the vector. Any failure
// gives an empty vector.
std::vector<uint8_t> Serialised(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  std::vector<uint8_t> bytes;
  if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size) && size > kDateAt + 12) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  if (!bytes.empty()) std::copy(kFixedDate, kFixedDate + 12, bytes.begin() + kDateAt);
  if (profile != nullptr) cmsCloseProfile(profile);
  return bytes;
}

cmsHPROFILE NewSrgbGray() {
  // sRGB's tone curve: the IEC 61966-2-1 parametric curve of type 4.
  const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  // Gives (x / 1.055 + 0.055 / 1.055)^2.4 from 0.04045 up and x / 12.92 below; at x = 1 the base
  // is 1, so white stays 1. The profile keeps its own copy of the curve, which is why it can be
  // freed here.
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
  cmsHPROFILE profile = curve != nullptr ? cmsCreateGrayProfile(cmsD50_xyY(), curve) : nullptr;
  if (curve != nullptr) cmsFreeToneCurve(curve);
  return profile;
}

cmsUInt32Number PixelType(int32_t channels, int32_t bitDepth) {
  const bool wide = bitDepth == 16;
  switch (channels) {
    case 1: return wide ? TYPE_GRAY_16 : TYPE_GRAY_8;
    case 2: return wide ? TYPE_GRAYA_16 : TYPE_GRAYA_8;
    case 4: return wide ? TYPE_RGBA_16 : TYPE_RGBA_8;
    default: return wide ? TYPE_RGB_16 : TYPE_RGB_8;
  }
}

// A source's rows converted in place as they are read.
class SrgbRows : public RowSource {
 public:
  SrgbRows(std::unique_ptr<RowSource> source, const std::string& name)
      : source_(std::move(source)),
        convert_(source_->info().iccProfile, source_->info().channels, source_->info().bitDepth, name) {
    info_ = source_->info();
    info_.iccProfile = convert_.profile();
  }

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    source_->ReadRows(out, stride, count);
    // Rows lie `stride` bytes apart, so each is converted alone and for `width` pixels only; one
    // call over the block would take padding for pixels.
    for (int32_t i = 0; i < count; ++i) {
      convert_.Convert(out + static_cast<size_t>(i) * stride, static_cast<size_t>(info_.width));
    }
  }

  // Must stay declared before convert_: members are initialised in this order, and convert_ is
  // built from source_'s header.
  std::unique_ptr<RowSource> source_;
  ProfileToSrgb convert_;
};

}  // namespace

const std::vector<uint8_t>& SrgbProfile() {
  static const std::vector<uint8_t> profile = Serialised(cmsCreate_sRGBProfile());
  return profile;
}

const std::vector<uint8_t>& SrgbGrayProfile() {
  static const std::vector<uint8_t> profile = Serialised(NewSrgbGray());
  return profile;
}

CmykToSrgb::CmykToSrgb(const std::vector<uint8_t>& profile, bool inverted, const std::string& name)
    : inverted_(inverted) {
  const Profile cmyk = Open(profile);
  const Profile srgb(cmsCreate_sRGBProfile());
  // A profile of another colour space does not fit four-ink pixels, so it takes the same fallback
  // as one that cannot be opened.
  if (cmyk.handle != nullptr && cmsGetColorSpace(cmyk.handle) == cmsSigCmykData) {
    transform_ = cmsCreateTransform(cmyk.handle, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8,
                                    srgb.handle, TYPE_RGB_8, kIntent, kFlags);
  }
  if (transform_ != nullptr) return;
  Warn(name + (profile.empty() ? ": a CMYK image without an ICC profile"
                               : ": the CMYK image's ICC profile cannot be used; it") +
       " is turned into sRGB by the naive formula R = (1 - C)(1 - K), G and B alike");
}

CmykToSrgb::~CmykToSrgb() {
  if (transform_ != nullptr) cmsDeleteTransform(transform_);
}

void CmykToSrgb::Convert(const uint8_t* cmyk, uint8_t* rgb, size_t pixels) const {
  if (transform_ != nullptr) {
    cmsDoTransform(transform_, cmyk, rgb, static_cast<cmsUInt32Number>(pixels));
    return;
  }
  for (size_t i = 0; i < pixels; ++i, cmyk += 4, rgb += 3) {
    // What is left of each colour after its ink and the black.
    const uint32_t white = inverted_ ? cmyk[3] : 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      // Inverted samples already say what is left. Plain C = 51, K = 127 leave 204 and 128, as do
      // inverted 204 and 128; 204 * 128 / 255 gives 102.
      const uint32_t left = inverted_ ? cmyk[c] : 255u - cmyk[c];
      rgb[c] = velbrook::DivideBy255(left * white);
    }
  }
}

ProfileToSrgb::ProfileToSrgb(const std::vector<uint8_t>& profile, int32_t channels,
                             int32_t bitDepth, const std::string& name)
    : channels_(channels) {
  const Profile source = Open(profile);
  const Profile target(channels <= 2 ? NewSrgbGray() : cmsCreate_sRGBProfile());
  if (source.handle != nullptr) {
    // The same pixel type on both sides lets Convert write over its input. lcms2 refuses a profile
    // that does not match the channels, such as an RGB one for gray pixels, and that ends in the
    // throw below.
    transform_ = cmsCreateTransform(source.handle, PixelType(channels, bitDepth), target.handle,
                                    PixelType(channels, bitDepth), kIntent, kFlags | cmsFLAGS_COPY_ALPHA);
  }
  if (transform_ == nullptr) {
    throw ImageError(name + ": its ICC profile cannot be used to convert it to sRGB; "
                            "leave out --to-srgb",
                     ImageProblem::kUnsupported);
  }
}

ProfileToSrgb::~ProfileToSrgb() {
  if (transform_ != nullptr) cmsDeleteTransform(transform_);
}

void ProfileToSrgb::Convert(uint8_t* pixels, size_t count) const {
  cmsDoTransform(transform_, pixels, pixels, static_cast<cmsUInt32Number>(count));
}

const std::vector<uint8_t>& ProfileToSrgb::profile() const {
  // Must make the same choice as the constructor's target, or the header would name a space the
  // pixels are not in.
  return channels_ <= 2 ? SrgbGrayProfile() : SrgbProfile();
}

std::unique_ptr<RowSource> RowsInSrgb(std::unique_ptr<RowSource> source, const std::string& name) {
  const std::vector<uint8_t>& profile = source->info().iccProfile;
  // Compared byte for byte: the fixed date lets a file that carries one of these profiles match in
  // a later run, while an sRGB profile from elsewhere is converted.
  if (profile.empty() || profile == SrgbProfile() || profile == SrgbGrayProfile()) return source;
  return std::make_unique<SrgbRows>(std::move(source), name);
}

}  // namespace velbrook::imageio
