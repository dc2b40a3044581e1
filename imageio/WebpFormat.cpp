// WebP decoding and encoding through libwebp, its demuxer (chunks and
// animations) and its muxer (chunks around an encoded image).
#include "WebpFormat.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>

#include "AlphaPlanes.h"
#include "GrayPlanes.h"
#include "MetadataEdit.h"

namespace {

struct DemuxDelete {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDelete {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
struct MuxDelete {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};
struct WebpFree {
  void operator()(uint8_t* data) const { WebPFree(data); }
};

ImageError Corrupt(const std::string& name, const char* what) {
  return FileError(ImageProblem::kDamaged, name, "WebP", what);
}

std::vector<uint8_t> Chunk(const WebPDemuxer* demux, const char* fourcc) {
  WebPChunkIterator chunk;
  std::vector<uint8_t> bytes;
  if (WebPDemuxGetChunk(demux, fourcc, 1, &chunk) != 0) {
    bytes.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
  }
  WebPDemuxReleaseChunkIterator(&chunk);
  return bytes;
}

void ReadChunks(const WebPDemuxer* demux, Image& image) {
  image.iccProfile = Chunk(demux, "ICCP");
  const std::vector<uint8_t> exif = Chunk(demux, "EXIF");
  // The chunk holds the Exif data alone, though some writers put JPEG's
  // header in front.
  image.exif = exif.empty() || WithoutExifHeader(exif).size() != exif.size()
                   ? exif
                   : WithExifHeader(exif.data(), exif.size());
  const std::vector<uint8_t> xmp = Chunk(demux, "XMP ");
  image.metadata.xmp.assign(xmp.begin(), xmp.end());
}

void DecodeStill(const WebPData& data, bool alpha, Image& image, const std::string& name) {
  image.channels = alpha ? 4 : 3;
  const size_t stride = static_cast<size_t>(image.width) * static_cast<size_t>(image.channels);
  image.pixels.resize(stride * static_cast<size_t>(image.height));
  const auto decode = alpha ? WebPDecodeRGBAInto : WebPDecodeRGBInto;
  if (decode(data.bytes, data.size, image.pixels.data(), image.pixels.size(),
             static_cast<int>(stride)) == nullptr) {
    throw Corrupt(name, "the image data cannot be decoded");
  }
}

void DecodeFirstFrame(const WebPData& data, Image& image, const std::string& name) {
  WebPAnimDecoderOptions options;
  if (WebPAnimDecoderOptionsInit(&options) == 0) throw Corrupt(name, "libwebp version");
  options.color_mode = MODE_RGBA;
  std::unique_ptr<WebPAnimDecoder, AnimDelete> decoder(WebPAnimDecoderNew(&data, &options));
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!decoder || WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) == 0) {
    throw Corrupt(name, "the first frame cannot be decoded");
  }
  // The canvas is always RGBA; an opaque frame is RGB, as a still would be.
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  const bool opaque = velbrook::IsOpaque(canvas, count, 4);
  image.channels = opaque ? 3 : 4;
  image.pixels = opaque ? velbrook::DropAlpha(canvas, count, 4)
                        : std::vector<uint8_t>(canvas, canvas + count * 4);
}

// Gray goes out as RGB, gray and alpha as RGBA.
std::vector<uint8_t> ColourSamples(const Image& image) {
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  if (image.channels == 1) return velbrook::GrayToRgb(image.pixels.data(), count);
  if (image.channels != 2) return image.pixels;
  std::vector<uint8_t> rgba(count * 4);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t gray = image.pixels[2 * i];
    rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = gray;
    rgba[4 * i + 3] = image.pixels[2 * i + 1];
  }
  return rgba;
}

std::vector<uint8_t> Bitstream(const Image& image, const WebpOptions& options,
                               const std::string& name) {
  const std::vector<uint8_t> samples = ColourSamples(image);
  const bool alpha = image.channels == 2 || image.channels == 4;
  const int stride = image.width * (alpha ? 4 : 3);
  const auto quality = static_cast<float>(options.quality);
  uint8_t* out = nullptr;
  size_t size = 0;
  if (options.lossless) {
    size = (alpha ? WebPEncodeLosslessRGBA : WebPEncodeLosslessRGB)(
        samples.data(), image.width, image.height, stride, &out);
  } else {
    size = (alpha ? WebPEncodeRGBA : WebPEncodeRGB)(samples.data(), image.width, image.height,
                                                    stride, quality, &out);
  }
  std::unique_ptr<uint8_t, WebpFree> owned(out);
  if (size == 0) {
    throw ImageError(name + ": cannot encode WebP (libwebp failed)", ImageProblem::kOutput);
  }
  return {out, out + size};
}

void SetChunk(WebPMux* mux, const char* fourcc, const uint8_t* data, size_t size,
              const std::string& name) {
  if (size == 0) return;
  const WebPData chunk = {data, size};
  if (WebPMuxSetChunk(mux, fourcc, &chunk, 1) != WEBP_MUX_OK) {
    throw ImageError(name + ": cannot add the " + std::string(fourcc, 4) + " chunk to WebP",
                     ImageProblem::kOutput);
  }
}

}  // namespace

bool LooksLikeWebp(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
         std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

Image DecodeWebp(const std::vector<uint8_t>& bytes, const std::string& name,
                 const SizeCheck& check) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    throw Corrupt(name, "the header cannot be read");
  }
  const WebPData data = {bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&data));
  if (!demux) throw Corrupt(name, "the chunks cannot be read");
  Image image;
  image.width = static_cast<int32_t>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
  image.height = static_cast<int32_t>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
  CheckDeclaredSize(name, image.width, image.height, check);
  ReadChunks(demux.get(), image);
  image.pages = static_cast<int32_t>(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
  if (features.has_animation != 0) {
    DecodeFirstFrame(data, image, name);
  } else {
    if (features.width != image.width || features.height != image.height) {
      throw Corrupt(name, "the image and its canvas differ in size");
    }
    DecodeStill(data, features.has_alpha != 0, image, name);
  }
  return image;
}

std::vector<uint8_t> EncodeWebp(const Image& image, const WebpOptions& options,
                                const std::string& name) {
  if (image.width > kMaxWebpSide || image.height > kMaxWebpSide) {
    throw ImageError(name + ": a WebP file holds at most " + std::to_string(kMaxWebpSide) +
                     " pixels a side; this image is " + std::to_string(image.width) + " x " +
                     std::to_string(image.height));
  }
  if (image.channels < 1 || image.channels > 4) {
    throw ImageError(name + ": the image to write has no consistent size");
  }
  if (options.quality < 1 || options.quality > 100) {
    throw ImageError(name + ": WebP quality must be 1 to 100");
  }
  std::vector<uint8_t> bitstream = Bitstream(image, options, name);
  const std::vector<uint8_t> exif = WithoutExifHeader(image.exif);
  if (image.iccProfile.empty() && exif.empty() && image.metadata.xmp.empty()) {
    return bitstream;
  }
  const WebPData still = {bitstream.data(), bitstream.size()};
  std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxCreate(&still, 1));
  if (!mux) {
    throw ImageError(name + ": cannot encode WebP (libwebp's muxer failed)", ImageProblem::kOutput);
  }
  SetChunk(mux.get(), "ICCP", image.iccProfile.data(), image.iccProfile.size(), name);
  SetChunk(mux.get(), "EXIF", exif.data(), exif.size(), name);
  SetChunk(mux.get(), "XMP ", reinterpret_cast<const uint8_t*>(image.metadata.xmp.data()),
           image.metadata.xmp.size(), name);
  WebPData assembled = {nullptr, 0};
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
    WebPDataClear(&assembled);
    throw ImageError(name + ": cannot encode WebP (libwebp's muxer failed)", ImageProblem::kOutput);
  }
  std::vector<uint8_t> file(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return file;
}
