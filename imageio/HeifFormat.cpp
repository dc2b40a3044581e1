// The libheif side of HEIC and AVIF. Every libheif error is told in our
// own words by its code; libheif's message never reaches the user.
#include "HeifFormat.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "HeifBoxes.h"
#include "HeifInput.h"
#include "QuietStandardError.h"
#include "HeldRaster.h"
#include "IccProfile.h"
#include "ImageErrors.h"
#include "Cancellation.h"
#include "MetadataEdit.h"
#include "WholeImageCodec.h"

namespace velbrook::imageio {

namespace {

constexpr const char* kAvifBrands[] = {"avif", "avis"};
constexpr const char* kHeifBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"};

bool MajorBrandIn(const std::vector<uint8_t>& bytes, const char* const* brands, size_t count) {
  if (bytes.size() < 12 || std::memcmp(&bytes[4], "ftyp", 4) != 0) return false;
  return std::any_of(brands, brands + count,
                     [&](const char* brand) { return std::memcmp(&bytes[8], brand, 4) == 0; });
}

struct ContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct DecodingFree {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
struct EncoderRelease {
  void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct EncodingFree {
  void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};
struct NclxFree {
  void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};

const char kBoxMissing[] = "a box it needs is missing";
const char kItemsBad[] = "its items do not fit together";

// What libheif reports of damaged input by its suberror, in our words.
const LibraryReport<heif_suberror_code> kDamage[] = {
    {heif_suberror_End_of_data, "the data ends before the image does"},
    {heif_suberror_Invalid_box_size, "a box's size is wrong"},
    {heif_suberror_No_ftyp_box, "it does not begin as a HEIF file does"},
    {heif_suberror_No_idat_box, kBoxMissing},
    {heif_suberror_No_meta_box, kBoxMissing},
    {heif_suberror_No_hdlr_box, kBoxMissing},
    {heif_suberror_No_hvcC_box, kBoxMissing},
    {heif_suberror_No_av1C_box, kBoxMissing},
    {heif_suberror_No_pitm_box, kBoxMissing},
    {heif_suberror_No_ipco_box, kBoxMissing},
    {heif_suberror_No_ipma_box, kBoxMissing},
    {heif_suberror_No_iloc_box, kBoxMissing},
    {heif_suberror_No_iinf_box, kBoxMissing},
    {heif_suberror_No_iprp_box, kBoxMissing},
    {heif_suberror_No_iref_box, kBoxMissing},
    {heif_suberror_No_infe_box, kBoxMissing},
    {heif_suberror_No_pict_handler, kBoxMissing},
    {heif_suberror_No_or_invalid_primary_item, "its primary image is missing"},
    {heif_suberror_No_item_data, "an image's data is missing"},
    {heif_suberror_Ipma_box_references_nonexisting_property, kItemsBad},
    {heif_suberror_No_properties_assigned_to_item, kItemsBad},
    {heif_suberror_Nonexisting_item_referenced, kItemsBad},
    {heif_suberror_Invalid_grid_data, "its grid of tiles is bad"},
    {heif_suberror_Missing_grid_images, "its grid of tiles is bad"},
    {heif_suberror_Invalid_image_size, "its image size is bad"},
};

constexpr char kQuietAv1Decoder[] = "aom";

const char kCodedDataDamaged[] = "its compressed image data is damaged";

// A failed libheif call as our error for the input; `otherwise` is the
// detail of damage that the suberror does not tell.
void CheckRead(const heif_error& error, const std::string& name, const char* otherwise) {
  // libheif refuses what a file declares beyond its limits as a failed
  // allocation, whether or not it says the limit: the input's size, not
  // the machine's memory.
  if (error.code == heif_error_Memory_allocation_error ||
      error.subcode == heif_suberror_Security_limit_exceeded) {
    throw FileError(ImageProblem::kTooLarge, name, "HEIF", "it declares more than can be decoded");
  }
  switch (error.code) {
    case heif_error_Ok: return;
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
      throw FileError(ImageProblem::kUnsupported, name, "HEIF", "a kind this build does not decode");
    case heif_error_Decoder_plugin_error:
      throw FileError(ImageProblem::kDamaged, name, "HEIF", kCodedDataDamaged);
    default:
      throw FileError(ImageProblem::kDamaged, name, "HEIF", DetailOf(kDamage, error.subcode, otherwise));
  }
}

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A metadata block of `type` (and `content` type, when given), or empty.
std::vector<uint8_t> MetadataBlock(const heif_image_handle* handle, const char* type, const char* content) {
  const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
  std::vector<heif_item_id> ids(static_cast<size_t>(std::max(count, 0)));
  heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
  for (heif_item_id id : ids) {
    if (content != nullptr && std::strcmp(heif_image_handle_get_metadata_content_type(handle, id), content) != 0) {
      continue;
    }
    std::vector<uint8_t> block(heif_image_handle_get_metadata_size(handle, id));
    if (heif_image_handle_get_metadata(handle, id, block.data()).code == heif_error_Ok) return block;
  }
  return {};
}

// HEIF's Exif block begins with the offset of the TIFF header after it.
std::vector<uint8_t> ExifOf(const std::vector<uint8_t>& block) {
  if (block.size() < 4) return {};
  const uint64_t at = uint64_t{4} + BigEndian32(block.data());
  if (at >= block.size()) return {};
  return WithExifHeader(block.data() + at, block.size() - static_cast<size_t>(at));
}

void ReadMetadata(const heif_image_handle* handle, ImageInfo& info) {
  const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle);
  if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
    std::vector<uint8_t> icc(heif_image_handle_get_raw_color_profile_size(handle));
    if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok &&
        ProfileFits(icc, info.channels)) {
      info.iccProfile = std::move(icc);
    }
  }
  // The transformations have turned the pixels: the tag says so.
  info.exif = ExifForOutput(ExifOf(MetadataBlock(handle, "Exif", nullptr)), info.width, info.height, true);
  const std::vector<uint8_t> xmp = MetadataBlock(handle, "mime", "application/rdf+xml");
  info.metadata.xmp = XmpForOutput(std::string(xmp.begin(), xmp.end()), info.width, info.height, true);
}

heif_chroma RgbChroma(bool alpha) {
  return alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
}

// The decoded `channel` into `raster` (info's rows), from sample `first` of
// each pixel: an interleaved plane fills every sample, a Y or alpha plane
// one of them.
void CopyPlane(const heif_image* decoded, heif_channel channel, const ImageInfo& info, int32_t first,
               Raster& raster, const std::string& name) {
  const bool interleaved = channel == heif_channel_interleaved;
  const size_t samples = interleaved ? static_cast<size_t>(info.channels) : 1;
  const size_t width = static_cast<size_t>(info.width);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(decoded, channel, &stride);
  if (plane == nullptr || heif_image_get_width(decoded, channel) != info.width ||
      heif_image_get_height(decoded, channel) != info.height ||
      heif_image_get_bits_per_pixel_range(decoded, channel) != 8 ||
      static_cast<size_t>(stride) < width * samples) {
    throw FileError(ImageProblem::kDamaged, name, "HEIF", "its image does not have the size it declares");
  }
  const size_t rowBytes = info.RowBytes();
  for (size_t y = 0; y < static_cast<size_t>(info.height); ++y) {
    const uint8_t* from = plane + y * static_cast<size_t>(stride);
    uint8_t* to = raster.data + y * rowBytes;
    if (interleaved) {
      std::memcpy(to, from, rowBytes);
      continue;
    }
    for (size_t x = 0; x < width; ++x) to[x * static_cast<size_t>(info.channels) + static_cast<size_t>(first)] = from[x];
  }
}

std::unique_ptr<RowSource> Decode(ByteSource& source, const SizeCheck& check) {
  const std::string& name = source.name();
  const Cancellation& cancellation = source.cancellation();
  HeifInput input(source);
  // What a read kept (the source's own error, an interruption) comes first:
  // libheif only saw the read fail.
  const auto checkRead = [&](const heif_error& error, const char* otherwise = kDamagedData) {
    input.RethrowFailure();
    CheckRead(error, name, otherwise);
  };
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) throw std::bad_alloc();
  heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(kMaxImageSide));
  checkRead(heif_context_read_from_reader(context.get(), HeifInput::Reader(), &input, nullptr));
  heif_image_handle* primary = nullptr;
  checkRead(heif_context_get_primary_image_handle(context.get(), &primary));
  const std::unique_ptr<heif_image_handle, HandleRelease> handle(primary);
  ImageInfo info;
  info.width = heif_image_handle_get_width(primary);
  info.height = heif_image_handle_get_height(primary);
  CheckDeclaredSize(name, info.width, info.height, check);
  const bool alpha = heif_image_handle_has_alpha_channel(primary) != 0;
  // This libheif does not say whether the coded image is monochrome; its
  // boxes do. Gray is decoded as its Y plane, colour to RGB.
  bool gray = PrimaryIsMonochrome(
      [&input](uint64_t at, void* out, size_t size) { return input.ReadBytes(at, out, size); });
  info.channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
  info.fileBitDepth = std::max(8, heif_image_handle_get_luma_bits_per_pixel(primary));
  // The caller's image, ours, and libheif's: its YCbCr planes (16 bits a
  // sample above 8) and the RGB it converts them to (as colour: gray may
  // come to that); and the coded data libheif holds, at most the file.
  CheckMemoryBudget(name, info.width, info.height,
                    PlaneBytes(info.width, info.height, (alpha ? 4 : 3) * 3 + 6) + input.Length());
  ReadMetadata(primary, info);
  input.RethrowFailure();

  std::unique_ptr<heif_decoding_options, DecodingFree> options(heif_decoding_options_alloc());
  options->convert_hdr_to_8bit = 1;
  // dav1d, libheif's first choice for AV1, prints its own diagnostics of
  // damaged data, and neither it nor libheif lets them be stopped: it is
  // taken where standard error may be quieted. libaom's decoder prints
  // nothing and gives the same pixels (AV1 defines its decoding exactly),
  // at 2.8 times dav1d's time and 1.9 times its memory. For HEVC, or where
  // libaom is missing, libheif takes its usual choice.
  if (!StandardErrorIsOurs()) options->decoder_id = kQuietAv1Decoder;
  cancellation.ThrowIfRequested();
  // Each tile of a grid is read as it is decoded (HeifInput heeds the token
  // there), but one image is decoded by one call that cannot be stopped.
  heif_image* decoded = nullptr;
  heif_error error{heif_error_Ok, heif_suberror_Unspecified, ""};
  const auto decode = [&](heif_colorspace space, heif_chroma chroma) {
    const QuietStandardError quiet;
    cancellation.RunUnstoppable([&] { error = heif_decode_image(primary, &decoded, space, chroma, options.get()); });
  };
  decode(gray ? heif_colorspace_monochrome : heif_colorspace_RGB, gray ? heif_chroma_monochrome : RgbChroma(alpha));
  // A decoder may deliver a monochrome coding with chroma planes (libde265
  // gives 4:2:0), which libheif does not turn into gray: read as colour.
  if (gray && error.subcode == heif_suberror_Unsupported_color_conversion) {
    gray = false;
    info.channels += 2;
    if (!ProfileFits(info.iccProfile, info.channels)) info.iccProfile.clear();
    cancellation.ThrowIfRequested();
    decode(heif_colorspace_RGB, RgbChroma(alpha));
  }
  checkRead(error, kCodedDataDamaged);
  const std::unique_ptr<heif_image, ImageRelease> image(decoded);
  cancellation.ThrowIfRequested();
  auto raster = std::make_unique<Raster>(info.RowBytes() * static_cast<size_t>(info.height));
  if (gray) {
    CopyPlane(decoded, heif_channel_Y, info, 0, *raster, name);
    if (alpha) CopyPlane(decoded, heif_channel_Alpha, info, 1, *raster, name);
  } else {
    CopyPlane(decoded, heif_channel_interleaved, info, 0, *raster, name);
  }
  return HeldRows(std::move(info), std::move(raster));
}

heif_error WriteToSink(heif_context*, const void* data, size_t size, void* userdata) {
  static_cast<VectorSink*>(userdata)->Write(static_cast<const uint8_t*>(data), size);
  return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// The image as libheif takes it: gray in a Y plane (alpha in its own),
// colour interleaved.
std::unique_ptr<heif_image, ImageRelease> HeifImageOf(const Image& image, const std::string& name) {
  const bool gray = image.channels <= 2;
  heif_image* made = nullptr;
  const heif_chroma chroma = gray ? heif_chroma_monochrome
                             : image.channels == 4 ? heif_chroma_interleaved_RGBA
                                                   : heif_chroma_interleaved_RGB;
  if (heif_image_create(image.width, image.height, gray ? heif_colorspace_monochrome : heif_colorspace_RGB,
                        chroma, &made).code != heif_error_Ok) {
    throw ImageError(name + ": libheif cannot hold the image");
  }
  std::unique_ptr<heif_image, ImageRelease> result(made);
  const heif_channel channels[2] = {gray ? heif_channel_Y : heif_channel_interleaved, heif_channel_Alpha};
  const int planes = image.channels == 2 ? 2 : 1;
  const int samples = gray ? 1 : image.channels;
  for (int p = 0; p < planes; ++p) {
    if (heif_image_add_plane(made, channels[p], image.width, image.height, 8).code != heif_error_Ok) {
      throw ImageError(name + ": libheif cannot hold the image");
    }
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(made, channels[p], &stride);
    for (int32_t y = 0; y < image.height; ++y) {
      const uint8_t* row = &image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width * image.channels)];
      uint8_t* to = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
      for (int32_t x = 0; x < image.width; ++x) {
        const uint8_t* pixel = row + static_cast<size_t>(x * image.channels);
        if (planes == 2) {
          to[x] = pixel[p];
        } else {
          std::copy(pixel, pixel + samples, to + static_cast<size_t>(x * samples));
        }
      }
    }
  }
  if (ProfileFits(image.iccProfile, image.channels)) {
    heif_image_set_raw_color_profile(made, "prof", image.iccProfile.data(), image.iccProfile.size());
  }
  return result;
}

const char* CodecName(HeifCodec codec) { return codec == HeifCodec::kAvif ? "AVIF" : "HEIC"; }

heif_compression_format Compression(HeifCodec codec) {
  return codec == HeifCodec::kAvif ? heif_compression_AV1 : heif_compression_HEVC;
}

std::vector<uint8_t> Encode(const Image& image, HeifCodec codec, int quality, bool lossless,
                            const std::string& name, const Cancellation& cancellation) {
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) throw std::bad_alloc();
  heif_encoder* made = nullptr;
  if (heif_context_get_encoder_for_format(context.get(), Compression(codec), &made).code != heif_error_Ok) {
    throw ImageError(name + ": this libheif has no " + CodecName(codec) + " encoder; write another format");
  }
  std::unique_ptr<heif_encoder, EncoderRelease> encoder(made);
  if (lossless) {
    heif_encoder_set_lossless(made, 1);
  } else {
    heif_encoder_set_lossy_quality(made, quality);
  }
  std::unique_ptr<heif_encoding_options, EncodingFree> options(heif_encoding_options_alloc());
  auto heifImage = HeifImageOf(image, name);
  if (lossless) {
    // Every sample kept: no chroma subsampling, and RGB coded as it is (the
    // identity matrix, full range) rather than turned into YCbCr, which
    // rounds. libheif 1.15 codes the picture's own colour description and
    // ignores output_nclx_profile, so it is set on the picture.
    heif_encoder_set_parameter_string(made, "chroma", "444");
    const std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(heif_nclx_color_profile_alloc());
    if (!nclx) throw std::bad_alloc();
    nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
    nclx->full_range_flag = 1;
    if (heif_image_set_nclx_color_profile(heifImage.get(), nclx.get()).code != heif_error_Ok) {
      throw ImageError(name + ": libheif cannot hold the image");
    }
    // With an ICC profile as well, both colour boxes, or readers take the
    // default matrix.
    options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
  }
  cancellation.ThrowIfRequested();
  // One call that cannot be stopped inside (x265 takes some 20 s for 7
  // megapixels).
  heif_image_handle* written = nullptr;
  heif_error result{heif_error_Ok, heif_suberror_Unspecified, ""};
  cancellation.RunUnstoppable([&] {
    result = heif_context_encode_image(context.get(), heifImage.get(), encoder.get(), options.get(), &written);
  });
  const std::unique_ptr<heif_image_handle, HandleRelease> handle(written);
  cancellation.ThrowIfRequested();
  if (result.code != heif_error_Ok) {
    throw FileError(ImageProblem::kOutput, name, CodecName(codec), "libheif cannot encode the image");
  }
  heif_context* const encoded = context.get();
  if (!image.exif.empty()) {
    heif_context_add_exif_metadata(encoded, written, image.exif.data(), static_cast<int>(image.exif.size()));
  }
  if (!image.metadata.xmp.empty()) {
    heif_context_add_XMP_metadata(encoded, written, image.metadata.xmp.data(),
                                  static_cast<int>(image.metadata.xmp.size()));
  }
  VectorSink bytes;
  heif_writer writer{1, WriteToSink};
  if (heif_context_write(encoded, &writer, &bytes).code != heif_error_Ok) {
    throw FileError(ImageProblem::kOutput, name, CodecName(codec), "libheif cannot write the file");
  }
  return std::move(bytes.bytes);
}

// Rows gathered, then encoded whole (libheif takes a whole image).

}  // namespace

bool LooksLikeAvif(const std::vector<uint8_t>& bytes) {
  return MajorBrandIn(bytes, kAvifBrands, std::size(kAvifBrands));
}

bool LooksLikeHeif(const std::vector<uint8_t>& bytes) {
  return MajorBrandIn(bytes, kHeifBrands, std::size(kHeifBrands)) || LooksLikeAvif(bytes);
}

std::unique_ptr<RowSource> OpenHeifSource(ByteSource& input, const SizeCheck& check) {
  return Decode(input, check);
}

std::unique_ptr<RowSink> OpenHeifSink(const ImageInfo& info, HeifCodec codec, int quality, bool lossless,
                                      ByteSink& output, const std::string& name) {
  if (info.channels < 1 || info.channels > 4 || info.bitDepth != 8) {
    throw ImageError(name + ": " + CodecName(codec) + " is written from 8-bit gray, RGB and RGBA images");
  }
  if (quality < 1 || quality > 100) throw ImageError(name + ": quality must be 1 to 100");
  if (!heif_have_encoder_for_format(Compression(codec))) {
    throw ImageError(name + ": this libheif has no " + CodecName(codec) + " encoder; write another format");
  }
  return EncodeAtEnd(info, output, [=](const Image& image, const Cancellation& cancellation) {
    return Encode(image, codec, quality, lossless, name, cancellation);
  });
}

Image DecodeHeif(const std::vector<uint8_t>& bytes, const std::string& name, const SizeCheck& check) {
  ByteSource input(bytes.data(), bytes.size(), name);
  return ReadWholeImage(*Decode(input, check));
}

std::vector<uint8_t> EncodeHeif(const Image& image, HeifCodec codec, int quality, bool lossless,
                                const std::string& name) {
  VectorSink output;
  const std::unique_ptr<RowSink> sink = OpenHeifSink(image, codec, quality, lossless, output, name);
  WriteWholeImage(image, *sink);
  sink->Finish();
  return std::move(output.bytes);
}

}  // namespace velbrook::imageio
