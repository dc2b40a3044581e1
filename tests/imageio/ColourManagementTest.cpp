// CMYK JPEG and TIFF files turned into sRGB: through the file's own profile
// (one made here with lcms2, its inks deliberately not the naive formula's)
// the pixels are lcms2's conversion of the samples libjpeg or libtiff
// decode, with Adobe's inverted JPEG samples told by its marker; without a
// usable profile they are the naive formula's, with a warning. Either way
// the result carries sRGB's profile.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
#include <string>
#include <vector>

#include "ColourManagement.h"
#include "FormatFixtures.h"
#include "JpegFormat.h"
#include "Messages.h"
#include "TiffFormat.h"

using namespace velbrook::imageio;

namespace {

// Samples in 0..1 to Lab for lcms2's sampler.
struct Cargo {
  cmsHTRANSFORM rgbToLab;
};

// What the made-up inks give: each takes its own colour, cyan also dims
// blue by a fifth, black dims everything; the RGB is sRGB.
int InkSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const double c = in[0] / 65535.0;
  const double m = in[1] / 65535.0;
  const double y = in[2] / 65535.0;
  const double k = in[3] / 65535.0;
  const double rgb[3] = {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - 0.2 * c) * (1 - k)};
  cmsDoTransform(static_cast<Cargo*>(cargo)->rgbToLab, rgb, out, 1);
  return TRUE;
}

// An output-class CMYK profile with an AToB0 table of 9 points an ink
// (lcms2 needs no BToA table to use it as a source).
Bytes MakeCmykProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  Cargo cargo{cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0)};
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* toLab = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(table, InkSampler, &cargo, 0);
  // A version 4 AToB table is curves, table, curves: identities around it.
  cmsPipelineInsertStage(toLab, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(toLab, cmsAT_END, table);
  cmsPipelineInsertStage(toLab, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, toLab);
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "test inks");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsMLUfree(description);
  cmsPipelineFree(toLab);
  cmsCloseProfile(profile);
  cmsDeleteTransform(cargo.rgbToLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return bytes;
}

// `pixels` CMYK samples through `profile` into sRGB as lcms2 does it for
// the editor's default conversion: relative colorimetric with black point
// compensation.
Bytes ThroughProfile(const Bytes& profile, const Bytes& cmyk, bool inverted) {
  cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE to = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = cmsCreateTransform(from, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, to, TYPE_RGB_8,
                                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
  Bytes rgb(cmyk.size() / 4 * 3);
  cmsDoTransform(transform, cmyk.data(), rgb.data(), static_cast<cmsUInt32Number>(cmyk.size() / 4));
  cmsDeleteTransform(transform);
  cmsCloseProfile(to);
  cmsCloseProfile(from);
  return rgb;
}

// R = (1 - C)(1 - K) and so on, rounded, with inks in 0..255 (inverted:
// 255 is no ink).
Bytes Naive(const Bytes& cmyk, bool inverted) {
  Bytes rgb;
  for (size_t i = 0; i < cmyk.size(); i += 4) {
    auto left = [&](size_t at) { return inverted ? cmyk[at] : 255 - cmyk[at]; };
    for (size_t c = 0; c < 3; ++c) {
      rgb.push_back(static_cast<uint8_t>(std::lround(left(i + c) * left(i + 3) / 255.0)));
    }
  }
  return rgb;
}

// The samples libjpeg decodes from a CMYK file.
Bytes DecodedCmyk(const Bytes& jpeg) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&cinfo);
  Bytes samples(static_cast<size_t>(cinfo.output_width) * cinfo.output_height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &samples[static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 4];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return samples;
}

// Inks over a 24 x 16 image: every combination the table interpolates.
Bytes Inks() {
  Bytes samples;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) {
      samples.insert(samples.end(), {static_cast<uint8_t>(x * 11), static_cast<uint8_t>(y * 17),
                                     static_cast<uint8_t>((x * y * 5) % 256), static_cast<uint8_t>(x * 3 + y * 4)});
    }
  }
  return samples;
}

// A CMYK TIFF by libtiff, with `profile` when given.
Bytes CmykTiff(const Bytes& samples, const Bytes& profile) {
  char path[] = "/tmp/velbrook-cmyk-XXXXXX";
  const int descriptor = mkstemp(path);
  close(descriptor);
  TIFF* tiff = TIFFOpen(path, "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 24);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 16);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
  if (!profile.empty()) {
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
  }
  TIFFWriteEncodedStrip(tiff, 0, const_cast<uint8_t*>(samples.data()), static_cast<tmsize_t>(samples.size()));
  TIFFClose(tiff);
  FILE* file = std::fopen(path, "rb");
  Bytes bytes;
  for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(file);
  std::remove(path);
  return bytes;
}

std::vector<std::string> gWarnings;
void Keep(const std::string& line) { gWarnings.push_back(line); }

struct WarningsKept {
  WarningsKept() {
    gWarnings.clear();
    SetWarningSink(Keep);
  }
  ~WarningsKept() { SetWarningSink(nullptr); }
};

TEST(ColourManagement, CmykFilesBecomeSrgbThroughTheirProfile) {
  const Bytes profile = MakeCmykProfile();
  const Bytes inks = Inks();
  const Bytes jpeg = InsertMarker(MakeJpeg(24, 16, 4, inks, 95), 0xE2, IccMarkerPayload(profile));
  const struct {
    const char* name;
    Image image;
    Bytes expected;
  } cases[] = {
      // libjpeg writes CMYK with Adobe's marker, so its samples say 255
      // for no ink.
      {"JPEG", DecodeJpeg(jpeg, "in.jpg"), ThroughProfile(profile, DecodedCmyk(jpeg), true)},
      {"TIFF", DecodeTiff(CmykTiff(inks, profile), "in.tif"), ThroughProfile(profile, inks, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.image.channels, 3);
    EXPECT_EQ(c.image.pixels, c.expected);
    EXPECT_NE(c.image.pixels, Naive(c.name[0] == 'J' ? DecodedCmyk(jpeg) : inks, c.name[0] == 'J'));
    EXPECT_EQ(c.image.iccProfile, SrgbProfile());
  }
}

TEST(ColourManagement, CmykWithoutAUsableProfileIsNaiveWithAWarning) {
  const Bytes inks = Inks();
  const Bytes jpeg = MakeJpeg(24, 16, 4, inks, 95);
  const Bytes unusable = MakeIccProfile(200, "CMYK");  // a header and no tags
  const struct {
    const char* name;
    Bytes file;
    Bytes expected;
    const char* says;
  } cases[] = {
      {"in.jpg", jpeg, Naive(DecodedCmyk(jpeg), true), "without an ICC profile"},
      {"in.tif", CmykTiff(inks, {}), Naive(inks, false), "without an ICC profile"},
      {"in.tif", CmykTiff(inks, unusable), Naive(inks, false), "profile cannot be used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const WarningsKept warnings;
    const Image image = c.name[3] == 'j' ? DecodeJpeg(c.file, c.name) : DecodeTiff(c.file, c.name);
    EXPECT_EQ(image.pixels, c.expected);
    EXPECT_EQ(image.iccProfile, SrgbProfile());
    ASSERT_EQ(gWarnings.size(), 1u);
    EXPECT_EQ(gWarnings[0].rfind(std::string(c.name) + ": ", 0), 0u) << gWarnings[0];
    EXPECT_NE(gWarnings[0].find(c.says), std::string::npos) << gWarnings[0];
    EXPECT_NE(gWarnings[0].find("naive"), std::string::npos) << gWarnings[0];
  }
}

// The profile written is lcms2's sRGB, the same bytes on every run (its
// date fixed).
TEST(ColourManagement, SrgbProfilesAreLcmsOwnAndFixed) {
  const Bytes& rgb = SrgbProfile();
  const Bytes& gray = SrgbGrayProfile();
  ASSERT_GT(rgb.size(), 132u);
  ASSERT_GT(gray.size(), 132u);
  EXPECT_EQ(std::string(rgb.begin() + 16, rgb.begin() + 20), "RGB ");
  EXPECT_EQ(std::string(gray.begin() + 16, gray.begin() + 20), "GRAY");
  EXPECT_EQ(Bytes(rgb.begin() + 24, rgb.begin() + 30), (Bytes{0x07, 0xE7, 0, 1, 0, 1}));
  cmsHPROFILE opened = cmsOpenProfileFromMem(rgb.data(), static_cast<cmsUInt32Number>(rgb.size()));
  ASSERT_NE(opened, nullptr);
  char description[64] = "";
  cmsGetProfileInfoASCII(opened, cmsInfoDescription, "en", "US", description, sizeof description);
  EXPECT_EQ(std::string(description), "sRGB built-in");
  cmsCloseProfile(opened);
}

}  // namespace
