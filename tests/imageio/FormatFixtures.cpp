// Fixture files for the format tests, written with the libraries directly.
#include "FormatFixtures.h"

#include <jxl/encode.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>

#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

using namespace velbrook::imageio;

namespace {

// Stores the most significant byte first, as PNG and ICC fields need on a machine of either byte
// order: 0x0000F6D6 becomes 00 00 F6 D6. The caller must have four writable bytes at `at`.
void PutBigEndian32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// libpng calls this for each piece of output. The pointer it fetches is the one MakePng gave to
// png_set_write_fn, so that Bytes must outlive the write struct.
void AppendToBytes(png_structp png, png_bytep data, size_t length) {
  Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Given a null flush callback, libpng would fall back on its own, which takes the I/O pointer for
// a FILE*. Here that pointer is a Bytes, so an empty function has to be passed.
void FlushNothing(png_structp) {}

// Fixture writing must not fail; if libpng or libjpeg refuse, the test
// set-up itself is wrong, so stop loudly.
[[noreturn]] void FixtureFailed(const char* what) {
  std::fprintf(stderr, "fixture: %s\n", what);
  std::abort();
}

// libpng does not allow its error handler to return. FixtureFailed aborts, which is why MakePng
// needs no setjmp and checks no results.
void OnPngError(png_structp, png_const_charp message) {
  FixtureFailed(message);
}

// Replaces libjpeg's error_exit, which must not return to the library either. It serves both the
// compressor and the decompressor, as j_common_ptr covers what the two share.
void OnJpegError(j_common_ptr cinfo) {
  // format_message writes without being told a buffer size; JMSG_LENGTH_MAX is the length libjpeg
  // promises to stay within.
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  FixtureFailed(message);
}

// Walks the marker segments of a JPEG up to the first scan.
template <typename Visit>
void ForEachMarker(const Bytes& jpeg, Visit visit) {
  size_t at = 2;  // after SOI
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const uint8_t code = jpeg[at + 1];
    // The stored length counts its own two bytes but not the 0xFF and the code. With length 16 the
    // payload is the 14 bytes from at + 4, and the next marker is at + 18.
    const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
    // Entropy-coded data follows the SOS segment and cannot be walked by lengths, so the walk ends
    // there. It also ends, without a visit, at a segment that would run past the end of the file.
    if (code == 0xDA || at + 2 + length > jpeg.size()) return;  // SOS
    // The visitor gets a temporary copy of the payload, so it may take it by value and move it
    // away, as MarkerPayloads does.
    visit(code, Bytes(jpeg.begin() + static_cast<long>(at) + 4,
                      jpeg.begin() + static_cast<long>(at + 2 + length)));
    at += 2 + length;
  }
}

// An RGB image of the size, every sample 0, for the fixtures to paint.
Image BlackRgbImage(int32_t width, int32_t height) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = 3;
  // resize zero-fills the new samples, which is what makes the image black. Both sides are widened
  // before they are multiplied, so the product is not computed in 32 bits.
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  return image;
}

}  // namespace

Image PatternImage(int32_t width, int32_t height) {
  Image image = BlackRgbImage(width, height);
  // The fixed seed gives the same samples on every run and machine; a smaller image holds the
  // first samples of a larger one.
  uint32_t state = 12345;
  for (uint8_t& sample : image.pixels) {
    // A linear congruential generator that relies on unsigned arithmetic wrapping at 2^32. Its low
    // bits repeat after short periods, so the sample comes from bits 16 to 23. The first state is
    // 3554416254, which gives the sample 220.
    state = state * 1103515245u + 12345u;
    sample = static_cast<uint8_t>(state >> 16);
  }
  return image;
}

Image GradientImage(int32_t width, int32_t height) {
  Image image = BlackRgbImage(width, height);
  size_t i = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Integer steps that stay inside a byte: red runs from 40 to at most 199, green from 60 to
      // at most 179, blue from 200 down to no less than 101. With width 16, the last column has
      // red 40 + 15 * 160 / 16 = 190.
      image.pixels[i++] = static_cast<uint8_t>(40 + x * 160 / width);
      image.pixels[i++] = static_cast<uint8_t>(60 + y * 120 / height);
      image.pixels[i++] = static_cast<uint8_t>(200 - (x + y) * 100 / (width + height));
    }
  }
  return image;
}

Bytes MakePng(const PngShape& shape) {
  // libpng appends to this through AppendToBytes, so it is complete only after png_write_end.
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                            OnPngError, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, AppendToBytes, FlushNothing);
  png_set_IHDR(png, info, shape.width, shape.height, shape.bitDepth,
               shape.colorType,
               shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!shape.palette.empty()) {
    std::vector<png_color> colors(shape.palette.size() / 3);
    for (size_t i = 0; i < colors.size(); ++i) {
      colors[i] = {shape.palette[3 * i], shape.palette[3 * i + 1],
                   shape.palette[3 * i + 2]};
    }
    png_set_PLTE(png, info, colors.data(), static_cast<int>(colors.size()));
  }
  if (!shape.transparency.empty()) {
    // libpng reads the alpha bytes for palette images and this colour for gray and RGB ones, so
    // both are passed and the colour type decides. Green and blue stay 0: a transparency of {5}
    // marks gray 5, or the RGB colour (5, 0, 0).
    png_color_16 color{};
    color.gray = shape.transparency[0];
    color.red = shape.transparency[0];
    png_set_tRNS(png, info, shape.transparency.data(),
                 static_cast<int>(shape.transparency.size()), &color);
  }
  if (!shape.iccProfile.empty()) {
    png_set_iCCP(png, info, "test", 0, shape.iccProfile.data(),
                 static_cast<png_uint_32>(shape.iccProfile.size()));
  }
  // Writes the header chunks set so far, so the palette, transparency and profile have to be set
  // before this call.
  png_write_info(png, info);
  // The row size is derived from the data, not from depth and colour type: `rows` must hold
  // exactly `height` rows of equal length, and height must not be 0. 16-bit samples are taken high
  // byte first, as no byte swap is set.
  const size_t rowBytes = shape.rows.size() / shape.height;
  std::vector<png_bytep> rows(shape.height);
  for (size_t y = 0; y < rows.size(); ++y) {
    rows[y] = const_cast<png_bytep>(shape.rows.data()) + y * rowBytes;
  }
  // For an interlaced image png_write_image makes all the Adam7 passes itself, so the rows are
  // those of the full image in either case.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes MakeJpeg(int32_t width, int32_t height, int components,
               const Bytes& samples, int quality, bool progressive, bool fullChroma) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // jpeg_std_error fills in the whole struct, so error_exit is replaced after it. Both come before
  // jpeg_create_compress, which may already report errors through cinfo.err.
  cinfo.err = jpeg_std_error(&errors);
  errors.error_exit = OnJpegError;
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates one and enlarges it as needed. `buffer` and `size` have
  // their final values only after jpeg_finish_compress.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1   ? JCS_GRAYSCALE
                         : components == 3 ? JCS_RGB
                                           : JCS_CMYK;
  // The defaults depend on in_color_space, so that is set first; they would also overwrite the
  // quality, sampling and progression chosen below.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // For RGB input libjpeg's defaults sample luminance 2x2 against chroma 1x1, which halves the
  // chroma. Lowering luminance to 1x1 makes all components equal in size. Gray and CMYK are at 1x1
  // already, so nothing changes for them.
  if (fullChroma) {
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
  }
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t rowBytes = static_cast<size_t>(width * components);
  // libjpeg advances next_scanline itself with each row written, so it serves as both the loop
  // counter and the row index.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data()) +
                   cinfo.next_scanline * rowBytes;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // Copied before the free below: jpeg_destroy_compress does not release a memory destination's
  // buffer, which belongs to the caller.
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

Bytes MakeIccProfile(size_t length, const char* colourSpace) {
  // The ICC header takes 128 bytes and the tag count 4 more; a shorter profile could not hold the
  // fields written below.
  if (length < 132) throw std::invalid_argument("profile too short");
  Bytes profile(length);
  // The filler starts right after the tag count, at 132 * 7 mod 256 = 156. As 7 is odd, it runs
  // through all 256 byte values before it repeats, so lost or shifted bytes show up in a
  // comparison.
  for (size_t i = 132; i < length; ++i) profile[i] = static_cast<uint8_t>(i * 7);
  PutBigEndian32(&profile[0], static_cast<uint32_t>(length));
  PutBigEndian32(&profile[8], 0x02100000);  // version 2.1
  std::memcpy(&profile[12], "mntr", 4);
  // Copies exactly four characters, which is why "RGB " carries its trailing space.
  std::memcpy(&profile[16], colourSpace, 4);
  std::memcpy(&profile[20], "XYZ ", 4);
  std::memcpy(&profile[36], "acsp", 4);
  // X, Y and Z as signed 16.16 fixed point: 0xF6D6 / 65536 is 0.9642, 0x10000 is 1.0 and 0xD32D /
  // 65536 is 0.8249.
  PutBigEndian32(&profile[68], 0x0000F6D6);  // the D50 illuminant
  PutBigEndian32(&profile[72], 0x00010000);
  PutBigEndian32(&profile[76], 0x0000D32D);
  PutBigEndian32(&profile[128], 0);  // no tags
  return profile;
}

Bytes MakeWideRgbProfile() {
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  // The three channels share one curve handle, so it is freed once, not three times.
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(cmsD50_xyY(), &primaries, curves);
  cmsUInt32Number size = 0;
  // With a null buffer lcms2 only reports the size needed; the second call writes the profile.
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(gamma);
  return bytes;
}

Bytes IccMarkerPayload(const Bytes& profile) {
  const char kHeader[] = "ICC_PROFILE";  // with its terminating zero
  // sizeof counts the terminating zero, so the header is 12 bytes and the profile starts at byte
  // 14 of the payload.
  Bytes payload(kHeader, kHeader + sizeof kHeader);
  payload.push_back(1);  // chunk 1
  payload.push_back(1);  // of 1
  payload.insert(payload.end(), profile.begin(), profile.end());
  return payload;
}

Bytes InsertMarker(const Bytes& jpeg, uint8_t code, const Bytes& payload) {
  // The length field counts itself: a payload of 300 bytes is stored as 302, or 01 2E. It has only
  // 16 bits, so a payload may have at most 65533 bytes. Of several markers inserted in turn, the
  // last comes first in the file.
  const size_t length = payload.size() + 2;
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.push_back(0xFF);
  out.push_back(code);
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length));
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

std::vector<Bytes> MarkerPayloads(const Bytes& jpeg, uint8_t code) {
  std::vector<Bytes> payloads;
  ForEachMarker(jpeg, [&](uint8_t found, Bytes payload) {
    if (found == code) payloads.push_back(std::move(payload));
  });
  return payloads;
}

std::vector<uint8_t> MarkerCodes(const Bytes& jpeg) {
  std::vector<uint8_t> codes;
  ForEachMarker(jpeg, [&](uint8_t found, const Bytes&) { codes.push_back(found); });
  return codes;
}

Bytes WithPngSize(Bytes png, uint32_t width, uint32_t height) {
  // Signature (8), IHDR length (4), "IHDR" (4), then width and height.
  PutBigEndian32(&png[16], width);
  PutBigEndian32(&png[20], height);
  // PNG's checksum covers the type and the data but not the length, so it starts at byte 12 and is
  // stored at 12 + 17 = 29. It has to be computed after both sizes are replaced.
  const uLong crc = crc32(0, &png[12], 17);  // type and 13 data bytes
  PutBigEndian32(&png[29], static_cast<uint32_t>(crc));
  return png;
}

namespace {

// libjpeg's own decompressor over `jpeg`, its header read; a failure
// fails the fixture.
struct LibjpegDecompress {
  explicit LibjpegDecompress(const Bytes& jpeg) {
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = OnJpegError;
    jpeg_create_decompress(&cinfo);
    // libjpeg reads straight from these bytes without copying them, so `jpeg` must outlive this
    // object.
    jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
  }
  ~LibjpegDecompress() { jpeg_destroy_decompress(&cinfo); }
  // cinfo.err points at this object's own `errors`, and a copy would still point at the original's
  // and destroy the same decompressor twice.
  LibjpegDecompress(const LibjpegDecompress&) = delete;
  LibjpegDecompress& operator=(const LibjpegDecompress&) = delete;

  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
};

}  // namespace

std::vector<uint16_t> LuminanceTable(const Bytes& jpeg) {
  LibjpegDecompress reading(jpeg);
  // Slot 0 is the table that libjpeg's encoder uses for luminance. The table belongs to the
  // decompressor, so its 64 values are copied out before `reading` is destroyed.
  const JQUANT_TBL* table = reading.cinfo.quant_tbl_ptrs[0];
  return std::vector<uint16_t>(table->quantval, table->quantval + DCTSIZE2);
}

Bytes DecodeWithLibjpeg(const Bytes& jpeg) {
  LibjpegDecompress reading(jpeg);
  jpeg_decompress_struct& cinfo = reading.cinfo;
  jpeg_start_decompress(&cinfo);
  // The output size and component count are settled by jpeg_start_decompress, so they are read
  // only after it. Rows are packed without padding.
  const size_t rowBytes = size_t{cinfo.output_width} * static_cast<size_t>(cinfo.output_components);
  Bytes samples(rowBytes * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = samples.data() + cinfo.output_scanline * rowBytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return samples;
}

Bytes Join(const std::vector<Bytes>& parts) {
  size_t size = 0;
  for (const Bytes& part : parts) size += part.size();
  Bytes joined(size);
  size_t at = 0;
  for (const Bytes& part : parts) {
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!part.empty()) std::memcpy(joined.data() + at, part.data(), part.size());
    at += part.size();
  }
  return joined;
}

namespace {

// Length, type, data and checksum.
Bytes PngChunkBytes(const char* type, const Bytes& data) {
  Bytes head(8);
  PutBigEndian32(&head[0], static_cast<uint32_t>(data.size()));
  std::memcpy(&head[4], type, 4);
  // The last four bytes hold the place of the checksum, which is computed over the joined type and
  // data. Five bytes of data make a chunk of 17, with the checksum over bytes 4 to 12 and stored
  // at 13.
  Bytes chunk = Join({head, data, Bytes(4)});
  const uLong crc = crc32(0, &chunk[4], static_cast<uInt>(data.size() + 4));
  PutBigEndian32(&chunk[chunk.size() - 4], static_cast<uint32_t>(crc));
  return chunk;
}

}  // namespace

Bytes InsertPngChunk(const Bytes& png, const char* type, const Bytes& data) {
  // Signature (8) and the IHDR chunk (4 + 4 + 13 + 4) come first.
  constexpr std::ptrdiff_t kAfterHeader = 33;
  // Placed here, the chunk comes before any palette or IDAT. Repeated insertions end up in reverse
  // order; AppendPngChunk keeps the order of its calls.
  return Join({Bytes(png.begin(), png.begin() + kAfterHeader), PngChunkBytes(type, data),
               Bytes(png.begin() + kAfterHeader, png.end())});
}

std::vector<Bytes> PngChunks(const Bytes& png, const char* type) {
  std::vector<Bytes> found;
  // Starts after the 8-byte signature. Each chunk has 12 bytes besides its data, so an IHDR of 13
  // bytes at 8 leads to the next chunk at 33.
  for (size_t at = 8; at + 12 <= png.size();) {
    // The bytes are widened before the shift, as a top byte of 0x80 or more shifted by 24 would
    // not fit in an int.
    const size_t length = (size_t{png[at]} << 24) | (size_t{png[at + 1]} << 16) |
                          (size_t{png[at + 2]} << 8) | png[at + 3];
    if (std::memcmp(&png[at + 4], type, 4) == 0) {
      found.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                         png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    }
    at += 12 + length;
  }
  return found;
}

Bytes WithBrokenMiddleIdat(Bytes png) {
  std::vector<size_t> checksums;  // where each IDAT's checksum is
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length = (size_t{png[at]} << 24) | (size_t{png[at + 1]} << 16) |
                          (size_t{png[at + 2]} << 8) | png[at + 3];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) checksums.push_back(at + 8 + length);
    at += 12 + length;
  }
  // With at least three chunks, the middle one has an intact IDAT on either side: index 1 of 3,
  // index 2 of 4.
  if (checksums.size() < 3) throw std::runtime_error("too few IDAT chunks to break one inside");
  // Flipping one bit of the stored checksum is enough for a mismatch; the compressed data itself
  // stays as it was.
  png[checksums[checksums.size() / 2]] ^= 0x01;
  return png;
}

Bytes AppendPngChunk(const Bytes& png, const char* type, const Bytes& data) {
  constexpr std::ptrdiff_t kEndChunk = 12;  // IEND: length, type, checksum
  // Counts back from the end of the file, so IEND must be the last thing in it, with nothing after
  // it.
  return Join({Bytes(png.begin(), png.end() - kEndChunk), PngChunkBytes(type, data),
               Bytes(png.end() - kEndChunk, png.end())});
}

Bytes MakeTiff(const TiffShape& shape) {
  char path[] = "/tmp/velbrook-fixture-XXXXXX";
  const int descriptor = mkstemp(path);
  if (descriptor < 0) throw std::runtime_error("cannot make a temporary file");
  // mkstemp is used only to claim a unique name; TIFFOpen opens the path again and truncates the
  // file.
  close(descriptor);
  TIFF* tiff = TIFFOpen(path, "w");
  if (tiff == nullptr) throw std::runtime_error("libtiff cannot write the fixture");
  const size_t sampleBytes = shape.bits / 8 == 0 ? 1 : shape.bits / 8;
  // TIFFWriteDirectory ends a page and starts an empty directory, so every tag has to be set again
  // for each page.
  for (uint16_t page = 0; page < shape.pages; ++page) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, shape.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, shape.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, shape.samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, shape.bits);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, shape.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, shape.planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, shape.compression);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, shape.sampleFormat);
    // This is a setting of the JPEG codec, not a tag of the file, and libtiff knows it only once
    // the compression is set.
    if (shape.compression == COMPRESSION_JPEG) {
      TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (shape.extra != 0) {
      // libtiff checks the number of extra samples against the samples per pixel, so that tag has
      // to be set before this one.
      const uint16_t extra[1] = {shape.extra};
      TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (shape.orientation != 0) TIFFSetField(tiff, TIFFTAG_ORIENTATION, shape.orientation);
    if (!shape.colormap.empty()) {
      // libtiff reads 2^bits entries from each of the three arrays, so the depth must be set
      // already and the colormap must be complete: 768 values for 8 bits.
      const size_t entries = shape.colormap.size() / 3;
      std::vector<uint16_t> map = shape.colormap;
      TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + entries,
                   map.data() + 2 * entries);
    }
    const bool planes = shape.planar == PLANARCONFIG_SEPARATE;
    const uint16_t planeCount = planes ? shape.samples : 1;
    const size_t unitSamples = planes ? 1 : shape.samples;
    // Rows are padded to whole bytes: 10 one-bit samples take (10 + 7) / 8 = 2 bytes. A row of a
    // separate plane holds one sample per pixel, a contiguous row holds them all.
    const size_t rowBytes = (shape.width * unitSamples * shape.bits + 7) / 8;
    const size_t planeBytes = rowBytes * shape.height;
    if (shape.tile != 0) {
      TIFFSetField(tiff, TIFFTAG_TILEWIDTH, shape.tile);
      TIFFSetField(tiff, TIFFTAG_TILELENGTH, shape.tile);
      // TIFFTileSize works from the tile width and length, so both tags are set before it is
      // asked.
      Bytes tile(static_cast<size_t>(TIFFTileSize(tiff)));
      const size_t tileRow = (shape.tile * unitSamples * shape.bits + 7) / 8;
      for (uint16_t p = 0; p < planeCount; ++p) {
        for (uint32_t y = 0; y < shape.height; y += shape.tile) {
          for (uint32_t x = 0; x < shape.width; x += shape.tile) {
            // libtiff takes whole tiles even at the right and bottom edges. With width 40 and tile
            // 16, the tile at x = 32 gets 8 columns of data, and clearing keeps the previous
            // tile's samples out of the rest.
            std::fill(tile.begin(), tile.end(), 0);
            for (uint32_t r = 0; r < shape.tile && y + r < shape.height; ++r) {
              const size_t columns = std::min(shape.tile, shape.width - x);
              std::memcpy(&tile[r * tileRow],
                          &shape.data[p * planeBytes + (y + r) * rowBytes +
                                      x * unitSamples * sampleBytes],
                          columns * unitSamples * sampleBytes);
            }
            TIFFWriteTile(tiff, tile.data(), x, y, 0, p);
          }
        }
      }
    } else {
      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, shape.rowsPerStrip);
      for (uint16_t p = 0; p < planeCount; ++p) {
        for (uint32_t y = 0; y < shape.height; ++y) {
          // The row is copied because TIFFWriteScanline takes a non-const buffer, which libtiff
          // may alter while it encodes.
          Bytes row(shape.data.begin() + static_cast<std::ptrdiff_t>(p * planeBytes + y * rowBytes),
                    shape.data.begin() +
                        static_cast<std::ptrdiff_t>(p * planeBytes + (y + 1) * rowBytes));
          TIFFWriteScanline(tiff, row.data(), y, p);
        }
      }
    }
    TIFFWriteDirectory(tiff);
  }
  // Closing writes out what libtiff still holds, so the file can be read back only after this.
  TIFFClose(tiff);
  std::FILE* file = std::fopen(path, "rb");
  Bytes bytes;
  // An int, so that a byte of 0xFF stays distinct from EOF.
  int c = 0;
  while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(file);
  std::remove(path);
  return bytes;
}

Bytes MakeWebp(const Image& image, bool lossless, float quality) {
  uint8_t* out = nullptr;
  const int stride = image.width * image.channels;
  size_t size = 0;
  if (image.channels == 4) {
    // libwebp's simple lossless call keeps visible pixels exact but may change the colour of fully
    // transparent ones. `quality` has no effect on lossless output.
    size = lossless ? WebPEncodeLosslessRGBA(image.pixels.data(), image.width, image.height,
                                             stride, &out)
                    : WebPEncodeRGBA(image.pixels.data(), image.width, image.height, stride,
                                     quality, &out);
  } else {
    size = lossless ? WebPEncodeLosslessRGB(image.pixels.data(), image.width, image.height,
                                            stride, &out)
                    : WebPEncodeRGB(image.pixels.data(), image.width, image.height, stride,
                                    quality, &out);
  }
  // If encoding fails, libwebp returns 0 and `out` is null, so the result is an empty Bytes and
  // not an exception.
  Bytes bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

Bytes RecompressedJpeg(const Bytes& jpeg) {
  JxlEncoder* encoder = JxlEncoderCreate(nullptr);
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
  // Storing the metadata has to be requested before the frame is added; it is what lets a decoder
  // rebuild the original JPEG file.
  if (JxlEncoderStoreJPEGMetadata(encoder, JXL_TRUE) != JXL_ENC_SUCCESS ||
      JxlEncoderAddJPEGFrame(settings, jpeg.data(), jpeg.size()) != JXL_ENC_SUCCESS) {
    JxlEncoderDestroy(encoder);
    throw std::runtime_error("libjxl refused the JPEG");
  }
  // Tells libjxl that no more frames follow; without it the encoder could not finish the stream.
  JxlEncoderCloseInput(encoder);
  Bytes out(jpeg.size() + 4096);
  size_t filled = 0;
  JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
  while (status == JXL_ENC_NEED_MORE_OUTPUT) {
    // Doubles before each pass, the first included: a JPEG of 10000 bytes starts with room for
    // 28192. Resizing may move the buffer, so progress is kept as the offset `filled`, and `next`
    // is worked out anew each time.
    out.resize(out.size() * 2);
    uint8_t* next = out.data() + filled;
    size_t left = out.size() - filled;
    status = JxlEncoderProcessOutput(encoder, &next, &left);
    filled = static_cast<size_t>(next - out.data());
  }
  // Also frees the frame settings. It comes before the status check so that the throw does not
  // leak the encoder.
  JxlEncoderDestroy(encoder);
  if (status != JXL_ENC_SUCCESS) throw std::runtime_error("libjxl cannot recompress the JPEG");
  out.resize(filled);
  return out;
}

// An 'ispe' box: its size, type, version and flags, then 32-bit width and
// height.
Bytes WithClaimedHeifSize(Bytes file, uint32_t width, uint32_t height) {
  const char* type = "ispe";
  // Searches the raw bytes for the type and does not walk the boxes, so boxes at any depth are
  // reached without parsing their parents.
  for (auto at = std::search(file.begin(), file.end(), type, type + 4); at != file.end();
       at = std::search(at + 4, file.end(), type, type + 4)) {
    // The match is at the type, after the box size; 4 bytes of type and 4 of version and flags
    // lead to the width. A box too close to the end of the file is left as it is.
    const size_t start = static_cast<size_t>(at - file.begin()) + 8;
    if (start + 8 > file.size()) break;
    for (size_t i = 0; i < 4; ++i) {
      // Big-endian, high byte first: a width of 4000 is stored as 00 00 0F A0.
      file[start + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
      file[start + 4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
  }
  return file;
}

Pipe::Pipe(Bytes bytes) : bytes_(std::move(bytes)) {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe");
  read_ = ends[0];
  // The thread reads bytes_ through `this`, so the object must stay in place until the join. The
  // write end is captured by value, since `ends` is gone once the constructor returns.
  writer_ = std::thread([this, in = ends[1]] {
    // By default, writing to a pipe whose read end is closed kills the process. Ignored, the
    // signal leaves write to fail with -1, which ends the loop. The setting holds for the whole
    // process and is not restored.
    signal(SIGPIPE, SIG_IGN);
    for (size_t at = 0; at < bytes_.size();) {
      // 16 bytes go out as 7, 7 and 2. The position advances by what write accepted, so a short
      // write loses nothing.
      const ssize_t put = write(in, bytes_.data() + at, std::min<size_t>(7, bytes_.size() - at));
      if (put <= 0) break;
      at += static_cast<size_t>(put);
    }
    // Closing the write end is what gives the reader its end of file.
    close(in);
  });
}

Pipe::~Pipe() {
  // In the other order, join could wait forever on a writer blocked by a full pipe that nobody
  // reads. The descriptor from fd() is closed here, so callers must not close it themselves.
  close(read_);
  writer_.join();
}
