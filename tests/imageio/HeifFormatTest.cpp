// HEIC and AVIF: files written by libheif itself here, read back through
// our reader exactly as libheif decodes them, with
// the transformations applied as the format defines them, the profile,
// Exif and XMP as one table; our writer's files read by libheif; damaged
// and foreign input refused.
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FormatFixtures.h"
#include "HeifFormat.h"
#include "HeifFixtures.h"
#include "ImageFile.h"
#include "MetadataEdit.h"
#include "Orientation.h"

using namespace velbrook::imageio;

namespace {

struct HeifFixture {
  Image image;  // RGB or RGBA, with the profile, Exif and XMP to carry
  heif_compression_format format = heif_compression_AV1;
  bool lossless = true;
  heif_orientation orientation = heif_orientation_normal;
  // An odd size that the coding cannot take as it is (HEVC's 4:2:0) padded
  // and cropped back by a clean aperture (clap) box rather than by a grid.
  bool cropBox = false;
};

heif_error Append(heif_context*, const void* data, size_t size, void* out) {
  auto* bytes = static_cast<Bytes*>(out);
  bytes->insert(bytes->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

void Require(const heif_error& error) {
  if (error.code != heif_error_Ok) {
    ADD_FAILURE() << "libheif: " << error.message;
    throw std::runtime_error("fixture");
  }
}

// The file libheif writes of the fixture; lossless AVIF keeps every
// sample (4:4:4, RGB coded as GBR).
Bytes MakeHeif(const HeifFixture& f) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  Require(heif_context_get_encoder_for_format(context, f.format, &encoder));
  heif_encoder_set_lossless(encoder, f.lossless);
  heif_encoder_set_lossy_quality(encoder, 90);
  heif_encoding_options* options = heif_encoding_options_alloc();
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  if (f.lossless) {
    heif_encoder_set_parameter_string(encoder, "chroma", "444");
    nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
    nclx->full_range_flag = 1;
  }
  options->image_orientation = f.orientation;
  options->macOS_compatibility_workaround = f.cropBox ? 0 : 1;
  const bool alpha = f.image.channels == 4;
  heif_image* image = nullptr;
  Require(heif_image_create(f.image.width, f.image.height, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image));
  Require(heif_image_add_plane(image, heif_channel_interleaved, f.image.width, f.image.height, 8));
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  const size_t rowBytes = static_cast<size_t>(f.image.width * f.image.channels);
  for (int32_t y = 0; y < f.image.height; ++y) {
    std::memcpy(plane + static_cast<size_t>(y) * static_cast<size_t>(stride), &f.image.pixels[static_cast<size_t>(y) * rowBytes], rowBytes);
  }
  // libheif 1.15 codes the picture's own colour description, not the
  // option's.
  if (f.lossless) Require(heif_image_set_nclx_color_profile(image, nclx));
  if (!f.image.iccProfile.empty()) {
    options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
    Require(heif_image_set_raw_color_profile(image, "prof", f.image.iccProfile.data(), f.image.iccProfile.size()));
  }
  heif_image_handle* handle = nullptr;
  Require(heif_context_encode_image(context, image, encoder, options, &handle));
  if (!f.image.exif.empty()) {
    Require(heif_context_add_exif_metadata(context, handle, f.image.exif.data(), static_cast<int>(f.image.exif.size())));
  }
  if (!f.image.metadata.xmp.empty()) {
    Require(heif_context_add_XMP_metadata(context, handle, f.image.metadata.xmp.data(),
                                          static_cast<int>(f.image.metadata.xmp.size())));
  }
  Bytes bytes;
  heif_writer writer{1, Append};
  Require(heif_context_write(context, &writer, &bytes));
  heif_image_handle_release(handle);
  heif_image_release(image);
  heif_nclx_color_profile_free(nclx);
  heif_encoding_options_free(options);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return bytes;
}

// The primary image as libheif itself decodes it to 8-bit RGB(A), its
// transformations applied or left out.
Bytes LibheifPixels(const Bytes& file, int channels, int32_t& width, int32_t& height,
                    bool stored = false) {
  heif_context* context = heif_context_alloc();
  Require(heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr));
  heif_image_handle* handle = nullptr;
  Require(heif_context_get_primary_image_handle(context, &handle));
  heif_image* image = nullptr;
  heif_decoding_options* options = heif_decoding_options_alloc();
  options->ignore_transformations = stored;
  Require(heif_decode_image(handle, &image, heif_colorspace_RGB,
                            channels == 4 ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options));
  heif_decoding_options_free(options);
  width = heif_image_get_width(image, heif_channel_interleaved);
  height = heif_image_get_height(image, heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  Bytes pixels;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
    pixels.insert(pixels.end(), row, row + width * channels);
  }
  heif_image_release(image);
  heif_image_handle_release(handle);
  heif_context_free(context);
  return pixels;
}

// Exif orientation 6 (the stored image turned a quarter clockwise to be
// shown) and 2 (mirrored left to right), written out from their definition.
Image Shown(const Image& stored, heif_orientation orientation) {
  Image shown = stored;
  const int32_t w = stored.width;
  const int32_t h = stored.height;
  const size_t c = static_cast<size_t>(stored.channels);
  if (orientation == heif_orientation_rotate_90_cw) std::swap(shown.width, shown.height);
  for (int32_t y = 0; y < shown.height; ++y) {
    for (int32_t x = 0; x < shown.width; ++x) {
      const int32_t sx = orientation == heif_orientation_rotate_90_cw ? y
                         : orientation == heif_orientation_flip_horizontally ? w - 1 - x : x;
      const int32_t sy = orientation == heif_orientation_rotate_90_cw ? h - 1 - x : y;
      std::memcpy(&shown.pixels[(static_cast<size_t>(y) * static_cast<size_t>(shown.width) + static_cast<size_t>(x)) * c],
                  &stored.pixels[(static_cast<size_t>(sy) * static_cast<size_t>(w) + static_cast<size_t>(sx)) * c], c);
    }
  }
  return shown;
}

Image WithAlpha(const Image& rgb) {
  Image rgba = rgb;
  rgba.channels = 4;
  rgba.pixels.clear();
  for (size_t i = 0; i < rgb.pixels.size(); i += 3) {
    rgba.pixels.insert(rgba.pixels.end(), {rgb.pixels[i], rgb.pixels[i + 1], rgb.pixels[i + 2],
                                           static_cast<uint8_t>(rgb.pixels[i] ^ 0x5A)});
  }
  return rgba;
}

// Lossless AVIF coded as RGB (4:4:4, the identity matrix) keeps every
// sample: the reference is the source image turned as the format says, and
// libheif's own decode of the stored image agrees with it.
TEST(HeifFormat, AvifReadsWithItsTransformationsApplied) {
  const Image source = PatternImage(24, 16);
  const struct {
    const char* name;
    Image image;
    heif_orientation orientation;
  } cases[] = {
      {"RGB", source, heif_orientation_normal},
      {"RGBA", WithAlpha(source), heif_orientation_normal},
      {"turned a quarter clockwise", source, heif_orientation_rotate_90_cw},
      {"mirrored", source, heif_orientation_flip_horizontally},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeifFixture fixture;
    fixture.image = c.image;
    fixture.orientation = c.orientation;
    const Bytes file = MakeHeif(fixture);
    EXPECT_EQ(FormatFromContents(file), ImageFormat::kAvif);
    const Image decoded = DecodeHeif(file, "in.avif");
    Image stored = c.image;
    stored.pixels = LibheifPixels(file, c.image.channels, stored.width, stored.height, true);
    EXPECT_EQ(stored.pixels, c.image.pixels);
    const Image expected = Shown(c.image, c.orientation);
    EXPECT_EQ(decoded.width, expected.width);
    EXPECT_EQ(decoded.height, expected.height);
    EXPECT_EQ(decoded.channels, expected.channels);
    EXPECT_EQ(decoded.pixels, expected.pixels);
  }
}

// Exif's eight orientations as libheif writes them (irot, a turn; imir, a
// mirror): read, the image is as the orientation shows the stored pixels,
// and the file's Exif orientation is not applied on top: it reads 1.
TEST(HeifFormat, TransformationsAreAppliedOnceAndTheExifOrientationNotOnTop) {
  const Image stored = PatternImage(7, 5);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    HeifFixture fixture;
    fixture.image = stored;
    fixture.image.exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                          0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<uint8_t>(orientation), 0, 0,
                          0, 0, 0, 0};
    fixture.orientation = static_cast<heif_orientation>(orientation);
    const Bytes file = MakeHeif(fixture);
    const auto has = [&](const char* type) {
      return std::search(file.begin(), file.end(), type, type + 4) != file.end();
    };
    EXPECT_EQ(has("irot") || has("imir"), orientation != 1);
    const velbrook::Pixels shown = velbrook::Upright({stored.width, stored.height, 3, stored.pixels}, orientation);
    const Image back = DecodeHeif(file, "in.avif");
    EXPECT_EQ(back.width, shown.width);
    EXPECT_EQ(back.height, shown.height);
    EXPECT_EQ(back.pixels, shown.samples);
    ASSERT_FALSE(back.exif.empty());
    EXPECT_EQ(DisplayOrientation(back), 1);
  }
}

// An odd size in HEVC's 4:2:0 is coded padded and cropped back by clap
// (AV1 codes odd sizes as they are): read, the image has the cropped size.
TEST(HeifFormat, TheCleanApertureCropsTheCodedPicture) {
  HeifFixture fixture;
  fixture.image = GradientImage(33, 21);
  fixture.format = heif_compression_HEVC;
  fixture.lossless = false;
  fixture.cropBox = true;
  const Bytes file = MakeHeif(fixture);
  const char* clap = "clap";
  ASSERT_NE(std::search(file.begin(), file.end(), clap, clap + 4), file.end());
  const Image back = DecodeHeif(file, "in.heic");
  EXPECT_EQ(back.width, 33);
  EXPECT_EQ(back.height, 21);
  ASSERT_EQ(back.pixels.size(), fixture.image.pixels.size());
  for (size_t i = 0; i < back.pixels.size(); ++i) {
    ASSERT_NEAR(back.pixels[i], fixture.image.pixels[i], 12) << i;  // lossy
  }
}

TEST(HeifFormat, HeicReadsAsLibheifDecodesIt) {
  HeifFixture fixture;
  fixture.image = GradientImage(40, 30);
  fixture.format = heif_compression_HEVC;
  fixture.lossless = false;
  const Bytes file = MakeHeif(fixture);
  EXPECT_EQ(FormatFromContents(file), ImageFormat::kHeic);
  int32_t width = 0;
  int32_t height = 0;
  const Bytes expected = LibheifPixels(file, 3, width, height);
  const Image decoded = DecodeHeif(file, "in.heic");
  EXPECT_EQ(decoded.width, width);
  EXPECT_EQ(decoded.height, height);
  EXPECT_EQ(decoded.pixels, expected);
}

// What each side carries: the profile as it was, XMP, and Exif with its
// orientation 1 (a HEIF image is turned by its transformations).
TEST(HeifFormat, ProfileExifAndXmpAreCarriedBothWays) {
  Image source = PatternImage(16, 12);
  source.iccProfile = MakeIccProfile(700);
  source.exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};  // Orientation 6
  source.metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
  HeifFixture fixture;
  fixture.image = source;
  const Image read = DecodeHeif(MakeHeif(fixture), "in.avif");
  const Image written = DecodeHeif(EncodeHeif(source, HeifCodec::kAvif, 80, true, "out.avif"), "out.avif");
  for (const Image* image : {&read, &written}) {
    EXPECT_EQ(image->iccProfile, source.iccProfile);
    EXPECT_EQ(DisplayOrientation(*image), 1);
    EXPECT_EQ(WithoutExifHeader(image->exif).size(), WithoutExifHeader(source.exif).size());
    EXPECT_NE(image->metadata.xmp.find("adobe:ns:meta"), std::string::npos);
  }
  EXPECT_EQ(read.pixels, source.pixels);
  EXPECT_EQ(written.pixels, source.pixels);
}

TEST(HeifFormat, WrittenFilesAreWhatLibheifReads) {
  const Image source = GradientImage(30, 20);
  for (HeifCodec codec : {HeifCodec::kAvif, HeifCodec::kHeic}) {
    for (bool lossless : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(codec)) + (lossless ? " lossless" : " lossy"));
      const Bytes file = EncodeHeif(source, codec, 60, lossless, "out");
      int32_t width = 0;
      int32_t height = 0;
      const Bytes pixels = LibheifPixels(file, 3, width, height);
      EXPECT_EQ(width, 30);
      EXPECT_EQ(height, 20);
      if (lossless) {
        EXPECT_EQ(pixels, source.pixels);
      }
      EXPECT_EQ(DecodeHeif(file, "out").pixels, pixels);
    }
  }
}

// Lossless output of every layout, in both codings, gives back every
// sample. Gray is coded monochrome; AV1's decoder gives it back so and it
// is read as gray, HEVC's (libde265) gives 4:2:0 and it is read as R = G =
// B.
TEST(HeifFormat, LosslessOutputReadsBackExactly) {
  const Image rgb = PatternImage(29, 17);
  for (const HeifCodec codec : {HeifCodec::kAvif, HeifCodec::kHeic}) {
    for (const int32_t channels : {1, 2, 3, 4}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(codec)) + " " + std::to_string(channels));
      Image image = rgb;
      image.channels = channels;
      image.pixels.clear();
      const bool grayBack = channels <= 2 && codec == HeifCodec::kAvif;
      Image expected = rgb;
      expected.channels = grayBack ? channels : channels == 2 || channels == 4 ? 4 : 3;
      expected.pixels.clear();
      for (size_t i = 0; i < rgb.pixels.size(); i += 3) {
        const uint8_t alpha = static_cast<uint8_t>(((i * 7) % 256) | 1);
        const uint8_t* pixel = &rgb.pixels[i];
        if (channels <= 2) {
          image.pixels.push_back(pixel[1]);
          expected.pixels.insert(expected.pixels.end(), grayBack ? 1 : 3, pixel[1]);
        } else {
          image.pixels.insert(image.pixels.end(), pixel, pixel + 3);
          expected.pixels.insert(expected.pixels.end(), pixel, pixel + 3);
        }
        if (channels == 2 || channels == 4) {
          image.pixels.push_back(alpha);
          expected.pixels.push_back(alpha);
        }
      }
      const Image back = DecodeHeif(EncodeHeif(image, codec, 90, true, "out"), "out");
      EXPECT_EQ(back.channels, expected.channels);
      EXPECT_EQ(back.pixels, expected.pixels);
    }
  }
}

// A monochrome AVIF from libheif's AV1 encoder is read as gray (gray and
// alpha with its alpha plane): each sample is libheif's R, G and B of that
// pixel, which it makes equal.
TEST(HeifFormat, MonochromeAvifIsReadAsGray) {
  if (!HaveAvifEncoder()) GTEST_SKIP() << "this libheif has no AV1 encoder";
  const Image rgb = PatternImage(29, 17);
  for (const int32_t channels : {1, 2}) {
    SCOPED_TRACE(channels);
    Image gray = rgb;
    gray.channels = channels;
    gray.pixels.clear();
    for (size_t i = 0; i < rgb.pixels.size(); i += 3) {
      gray.pixels.push_back(rgb.pixels[i + 1]);
      if (channels == 2) gray.pixels.push_back(static_cast<uint8_t>(255 - i % 200));
    }
    const Bytes file = MonochromeAvif(gray);
    ASSERT_TRUE(Av1ConfigurationSaysMonochrome(file));
    const Image decoded = DecodeHeif(file, "mono.avif");
    EXPECT_EQ(decoded.channels, channels);
    int32_t width = 0;
    int32_t height = 0;
    const int rgbChannels = channels == 2 ? 4 : 3;
    const Bytes libheif = LibheifPixels(file, rgbChannels, width, height);
    Bytes expected;
    for (size_t i = 0; i < libheif.size(); i += static_cast<size_t>(rgbChannels)) {
      ASSERT_EQ(libheif[i], libheif[i + 1]);
      ASSERT_EQ(libheif[i], libheif[i + 2]);
      expected.push_back(libheif[i]);
      if (channels == 2) expected.push_back(libheif[i + 3]);
    }
    EXPECT_EQ(decoded.pixels, expected);
  }
}

// libheif's decode and encode cannot be stopped inside: each runs through
// its token's runner (the command line's heeds a signal meanwhile), and a
// request that comes during it is heeded as it returns.
Cancellation gRunnerToken;
int gRunnerCalls = 0;

void RunThenInterrupt(const std::function<void()>& call, const Cancellation&) {
  ++gRunnerCalls;
  call();
  gRunnerToken.Request(SIGINT);
}

TEST(HeifFormat, DecodeAndEncodeRunThroughTheTokensRunner) {
  const Image image = PatternImage(64, 48);
  gRunnerToken.SetRunner(RunThenInterrupt);
  for (const HeifCodec codec : {HeifCodec::kHeic, HeifCodec::kAvif}) {
    SCOPED_TRACE(codec == HeifCodec::kAvif ? "AVIF" : "HEIC");
    const std::vector<uint8_t> file = EncodeHeif(image, codec, 90, false, "in");
    gRunnerToken.Reset();
    gRunnerCalls = 0;
    ByteSource input(file.data(), file.size(), "in", gRunnerToken);
    EXPECT_THROW(OpenHeifSource(input, {}), Interrupted);
    EXPECT_EQ(gRunnerCalls, 1);

    gRunnerToken.Reset();
    gRunnerCalls = 0;
    VectorSink output(gRunnerToken);
    const std::unique_ptr<RowSink> sink = OpenHeifSink(image, codec, 90, false, output, "out");
    WriteWholeImage(image, *sink);
    EXPECT_THROW(sink->Finish(), Interrupted);
    EXPECT_EQ(gRunnerCalls, 1);
    EXPECT_TRUE(output.bytes.empty());
  }
  gRunnerToken.SetRunner(nullptr);
}

// libheif reads memory and a regular file where they lie (the file from
// where the input starts in it, as when standard input was moved on) and a
// pipe through its temporary file: the same image each way.
TEST(HeifFormat, ReadsAlikeFromMemoryAFileWhereItStartsAndAPipe) {
  HeifFixture fixture;
  fixture.image = WithAlpha(PatternImage(40, 30));
  const Bytes file = MakeHeif(fixture);
  const Image expected = DecodeHeif(file, "in.avif");
  EXPECT_EQ(expected.pixels, fixture.image.pixels);

  const std::string path = ::testing::TempDir() + "/heif-after-a-prefix";
  Bytes prefixed = {'p', 'r', 'e', 'f', 'i', 'x', '!'};
  prefixed.insert(prefixed.end(), file.begin(), file.end());
  {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(prefixed.data(), 1, prefixed.size(), out), prefixed.size());
    std::fclose(out);
  }
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(lseek(descriptor, 7, SEEK_SET), 7);
  {
    const std::unique_ptr<ByteSource> input = ByteSource::OpenDescriptor(descriptor, "in.avif");
    EXPECT_GE(input->regularFile(), 0);
    EXPECT_EQ(ReadWholeImage(*OpenHeifSource(*input)).pixels, expected.pixels);
  }
  close(descriptor);
  std::remove(path.c_str());

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < file.size();) {
      const ssize_t put = write(ends[1], file.data() + at, std::min<size_t>(100, file.size() - at));
      if (put <= 0) break;
      at += static_cast<size_t>(put);
    }
    close(ends[1]);
  });
  {
    const std::unique_ptr<ByteSource> input = ByteSource::OpenDescriptor(ends[0], "stdin");
    EXPECT_LT(input->regularFile(), 0);
    EXPECT_EQ(ReadWholeImage(*OpenHeifSource(*input)).pixels, expected.pixels);
  }
  writer.join();
  close(ends[0]);
}

// Sizes a small file claims, within the pixel limit, beyond it and beyond
// libheif's own; and every cut of a file (its data comes last: ftyp, meta,
// mdat): each refused with one line naming the input, in both codings.
TEST(HeifFormat, HostileSizesAndCutsAreRefusedWithOneLine) {
  const SizeCheck limit = [](int32_t width, int32_t height) {
    CheckPixelLimit("in", width, height, kDefaultPixelLimit);
  };
  for (const heif_compression_format format : {heif_compression_AV1, heif_compression_HEVC}) {
    SCOPED_TRACE(format);
    HeifFixture fixture;
    fixture.image = PatternImage(16, 16);
    fixture.format = format;
    const Bytes file = MakeHeif(fixture);
    const struct {
      Bytes bytes;
      ImageProblem problem;
    } cases[] = {
        {WithClaimedHeifSize(file, 20000, 20000), ImageProblem::kDamaged},
        {WithClaimedHeifSize(file, 32767, 32767), ImageProblem::kTooLarge},
        {WithClaimedHeifSize(file, 40000, 40000), ImageProblem::kTooLarge},
        {Bytes(file.begin(), file.begin() + 40), ImageProblem::kDamaged},
        {Bytes(file.begin(), file.end() - 20), ImageProblem::kDamaged},
    };
    for (const auto& c : cases) {
      ByteSource input(c.bytes.data(), c.bytes.size(), "in");
      try {
        ReadWholeImage(*OpenHeifSource(input, limit));
        ADD_FAILURE() << "read";
      } catch (const ImageError& error) {
        const std::string message = error.what();
        EXPECT_EQ(error.problem, c.problem) << message;
        EXPECT_EQ(message.rfind("in: ", 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      }
    }
    for (size_t cut = 1; cut < file.size(); cut += 7) {
      const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_THROW(DecodeHeif(part, "in"), ImageError) << cut;
    }
  }
}

TEST(HeifFormat, DamagedAndForeignInputIsRefused) {
  HeifFixture fixture;
  fixture.image = PatternImage(16, 16);
  const Bytes file = MakeHeif(fixture);
  Bytes zeros(file.begin(), file.begin() + 24);
  zeros.resize(4096, 0);  // the first box, then no box at all
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"cut short", Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2))},
      {"zeros after its first box", zeros},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteSource input(c.bytes.data(), c.bytes.size(), "in.avif");
    try {
      ReadWholeImage(*OpenHeifSource(input));
      ADD_FAILURE() << "read";
    } catch (const ImageError& error) {
      EXPECT_EQ(error.problem, ImageProblem::kDamaged) << error.what();
      EXPECT_EQ(std::string(error.what()).rfind("in.avif: corrupt or truncated HEIF file (", 0), 0u) << error.what();
    }
  }
}

}  // namespace
