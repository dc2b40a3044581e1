// JPEG decoding and encoding through libjpeg-turbo.
//
// libjpeg reports an error through error_exit, which must not return. Ours
// leaves its message code (told in our words, JpegReports) and longjmps
// back to the setjmp of the step that called into the library. Each step
// is a small function that arms setjmp first and creates no C++ object
// after it, so the jump skips nothing with a destructor: only libjpeg's C
// frames lie in between. The library structures and buffers are owned
// outside the steps and freed by destructors.
#include "JpegFormat.h"

#include "ColourManagement.h"

#include "IccProfile.h"
#include "JpegReports.h"
#include "Messages.h"
#include "MetadataEdit.h"
#include "RowSink.h"

#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
// After jpeglib.h: its configuration decides which messages exist.
#include <jerror.h>
// The marker reader's count of bytes skipped while looking for a marker,
// which bounds that search.
#include <jpegint.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <exception>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace velbrook::imageio {

namespace {

const uint8_t kExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
// The APP1 header of XMP and the APP13 header of Photoshop's resources
// (where IPTC lives), both with their terminating zero.
const char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";
const char kPhotoshopSignature[] = "Photoshop 3.0";
// A marker's 16-bit length counts itself: at most 65533 bytes of payload.
constexpr size_t kMaxMarkerPayload = 65533;
constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr int kPhotoshopMarker = JPEG_APP0 + 13;

struct JpegFault {
  jpeg_error_mgr manager;  // first, so libjpeg's pointer leads back here
  std::jmp_buf jump;
  bool endedEarly = false;  // the data ran out; libjpeg supplied the end marker
  bool tooManyScans = false;
  bool markerLost = false;  // kMaxSkippedBytes passed without a marker
  std::exception_ptr failure;  // what the input threw
  // The input's, polled at each chunk and row it gives.
  const Cancellation* cancellation = &Cancellation::Never();
};

// Between markers a file may hold a few stray bytes, which libjpeg skips
// with a warning; this many without a marker is no JPEG (a signature
// followed by /dev/zero, say), and reading stops there.
constexpr unsigned int kMaxSkippedBytes = 1u << 20;
// The most a refill hands libjpeg at once.
constexpr size_t kInputChunk = size_t{1} << 16;

[[noreturn]] void OnError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegFault*>(cinfo->err)->jump, 1);
}

// libjpeg only warns when entropy-coded data is damaged or missing and goes
// on with grey blocks, and when a progressive file's scans do not fit
// together; for us such a file is corrupt. Other warnings (bytes skipped
// before a marker, an unknown JFIF revision) leave the pixels intact. The
// end of the file alone is no damage: a scan cut short also hits a marker
// where it needed data, which is.
bool DamagesPixels(int code) {
  return code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
         code == JWRN_ARITH_BAD_CODE || code == JWRN_MUST_RESYNC ||
         code == JWRN_BOGUS_PROGRESSION;
}

// Asked before each step of reading the scans: a file with more scans than
// any encoder writes stops here, since each costs a pass over the image.
void WatchScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxJpegScans) return;
  JpegFault* fault = reinterpret_cast<JpegFault*>(cinfo->err);
  fault->tooManyScans = true;
  std::longjmp(fault->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
    reinterpret_cast<JpegFault*>(cinfo->err)->endedEarly = true;
  } else if (DamagesPixels(cinfo->err->msg_code)) {
    OnError(cinfo);
  }
}

void InstallFault(JpegFault& fault) {
  jpeg_std_error(&fault.manager);
  fault.manager.error_exit = OnError;
  fault.manager.emit_message = OnMessage;
}

// Hands the encoded file to a ByteSink, one chunk at a time. What the
// sink throws must not cross libjpeg: it is kept, and becomes a libjpeg
// error; so does a signal (the caller then reports the interruption).
struct SinkDestination {
  jpeg_destination_mgr manager;  // first, so libjpeg's pointer leads back here
  ByteSink* output = nullptr;
  std::exception_ptr failure;
  std::array<JOCTET, 65536> chunk;
};

SinkDestination& DestinationOf(j_compress_ptr cinfo) {
  return *reinterpret_cast<SinkDestination*>(cinfo->dest);
}

void Append(j_compress_ptr cinfo, size_t length) {
  SinkDestination& destination = DestinationOf(cinfo);
  try {
    destination.output->cancellation().ThrowIfRequested();
    destination.output->Write(destination.chunk.data(), length);
  } catch (...) {
    destination.failure = std::current_exception();
  }
  if (destination.failure) {
    cinfo->err->msg_code = JERR_FILE_WRITE;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
}

void StartChunk(j_compress_ptr cinfo) {
  SinkDestination& destination = DestinationOf(cinfo);
  destination.manager.next_output_byte = destination.chunk.data();
  destination.manager.free_in_buffer = destination.chunk.size();
}

boolean FlushChunk(j_compress_ptr cinfo) {
  Append(cinfo, DestinationOf(cinfo).chunk.size());
  StartChunk(cinfo);
  return TRUE;
}

void FinishChunks(j_compress_ptr cinfo) {
  SinkDestination& destination = DestinationOf(cinfo);
  Append(cinfo, destination.chunk.size() - destination.manager.free_in_buffer);
}

// libjpeg reads the file through this, straight from the byte source's
// buffer: as far as libjpeg asks (its EOI ends the reading) and never the
// whole file. What the source throws must not cross libjpeg: it is kept,
// and libjpeg is left through the error jump.
struct SourceInput {
  jpeg_source_mgr manager;  // first, so libjpeg's pointer leads back here
  ByteSource* input = nullptr;
  bool supplied = false;  // the buffer is the end marker libjpeg was given
};

// The end of the data: libjpeg is given an end marker, with the warning
// that says it was supplied, as its own memory source does.
const JOCTET kEndMarker[2] = {0xFF, JPEG_EOI};

[[noreturn]] void Leave(j_decompress_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegFault*>(cinfo->err)->jump, 1);
}

void StartInput(j_decompress_ptr) {}
void EndInput(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  JpegFault& fault = *reinterpret_cast<JpegFault*>(cinfo->err);
  if (cinfo->marker != nullptr && cinfo->marker->discarded_bytes > kMaxSkippedBytes) {
    fault.markerLost = true;
    Leave(cinfo);
  }
  SourceInput& source = *reinterpret_cast<SourceInput*>(cinfo->src);
  const uint8_t* data = nullptr;
  size_t got = 0;
  try {
    fault.cancellation->ThrowIfRequested();
    got = source.input->Next(&data, kInputChunk);
  } catch (...) {
    fault.failure = std::current_exception();
  }
  if (fault.failure) Leave(cinfo);
  source.supplied = got == 0;
  if (got == 0) {
    WARNMS(cinfo, JWRN_JPEG_EOF);
    data = kEndMarker;
    got = sizeof kEndMarker;
  }
  source.manager.next_input_byte = data;
  source.manager.bytes_in_buffer = got;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr& manager = *cinfo->src;
  while (count > static_cast<long>(manager.bytes_in_buffer)) {
    count -= static_cast<long>(manager.bytes_in_buffer);
    FillInput(cinfo);
  }
  if (count <= 0) return;
  manager.next_input_byte += count;
  manager.bytes_in_buffer -= static_cast<size_t>(count);
}

// A file of several scans (a progressive one) has its coefficients, 2
// bytes a sample, kept by libjpeg for the whole image until the last scan
// is in; from then on libjpeg reads the coefficients of each iMCU row as
// it makes its pixels, with those of the rows beside it for block
// smoothing (at most two above), and never the rows further up. Their
// pages are given back as the rows go by, so the coefficients and the
// decoded rows the caller keeps are not held whole side by side.
class CoefficientRelease {
 public:
  void After(jpeg_decompress_struct& cinfo) {
    if (cinfo.coef == nullptr || cinfo.coef->coef_arrays == nullptr) return;
    if (cinfo.output_iMCU_row <= kKeptImcuRows) return;
    const JDIMENSION done = cinfo.output_iMCU_row - kKeptImcuRows;
    if (done <= done_) return;
    spans_.resize(static_cast<size_t>(cinfo.num_components));
    for (int c = 0; c < cinfo.num_components; ++c) {
      for (JDIMENSION row = done_; row < done; ++row) Release(cinfo, c, row);
    }
    done_ = done;
  }

 private:
  // Block rows of one component that lie one after another in memory.
  struct Span {
    uintptr_t end = 0;       // of the last row let go
    uintptr_t released = 0;  // pages given back up to here
  };

  // The next iMCU row's smoothing reads the two above it; one more stays.
  static constexpr JDIMENSION kKeptImcuRows = 3;

  // The block rows of iMCU row `row` of component `c`.
  void Release(jpeg_decompress_struct& cinfo, int c, JDIMENSION row) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    const JDIMENSION rows = static_cast<JDIMENSION>(component.v_samp_factor);
    JBLOCKARRAY blocks = (*cinfo.mem->access_virt_barray)(
        reinterpret_cast<j_common_ptr>(&cinfo), cinfo.coef->coef_arrays[c], row * rows, rows,
        FALSE);
    // At least a row's blocks, as jdcoefct asks for them: the width
    // rounded up to the component's sampling.
    const auto sampling = static_cast<JDIMENSION>(component.h_samp_factor);
    const JDIMENSION across = (component.width_in_blocks + sampling - 1) / sampling * sampling;
    const uintptr_t rowBytes = uintptr_t{across} * sizeof(JBLOCK);
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    Span& span = spans_[static_cast<size_t>(c)];
    for (JDIMENSION i = 0; i < rows; ++i) {
      const auto start = reinterpret_cast<uintptr_t>(blocks[i]);
      // Rows apart from the last (another chunk of libjpeg's memory) begin
      // a span whose first page, which may hold the chunk's header, stays.
      if (start != span.end) span.released = (start + page - 1) / page * page;
      span.end = start + rowBytes;
      const uintptr_t whole = span.end / page * page;
      if (whole > span.released) {
        madvise(reinterpret_cast<void*>(span.released), whole - span.released, MADV_DONTNEED);
        span.released = whole;
      }
    }
  }

  JDIMENSION done_ = 0;  // iMCU rows let go
  std::vector<Span> spans_;
};

struct JpegDecoder {
  JpegDecoder() {
    std::memset(&cinfo, 0, sizeof cinfo);
    InstallFault(fault);
    cinfo.err = &fault.manager;
  }
  // Safe on a structure whose creation failed: it checks what exists.
  ~JpegDecoder() {
    jpeg_destroy_decompress(&cinfo);
    std::free(profile);
  }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  jpeg_decompress_struct cinfo;
  JpegFault fault;
  SourceInput source{};
  jpeg_progress_mgr progress{};
  JOCTET* profile = nullptr;  // from jpeg_read_icc_profile's malloc
  unsigned int profileLength = 0;
  CoefficientRelease coefficients;
};

struct JpegEncoder {
  JpegEncoder() {
    std::memset(&cinfo, 0, sizeof cinfo);
    InstallFault(fault);
    cinfo.err = &fault.manager;
  }
  ~JpegEncoder() { jpeg_destroy_compress(&cinfo); }
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  jpeg_compress_struct cinfo;
  JpegFault fault;
  SinkDestination destination;
};

// The steps. Each returns false when libjpeg reported an error.

bool ReadHeader(JpegDecoder& decoder) {
  if (setjmp(decoder.fault.jump)) return false;
  jpeg_create_decompress(&decoder.cinfo);
  decoder.progress.progress_monitor = WatchScans;
  decoder.cinfo.progress = &decoder.progress;
  jpeg_source_mgr& manager = decoder.source.manager;
  manager.init_source = StartInput;
  manager.fill_input_buffer = FillInput;
  manager.skip_input_data = SkipInput;
  manager.resync_to_restart = jpeg_resync_to_restart;
  manager.term_source = EndInput;
  decoder.cinfo.src = &manager;
  jpeg_save_markers(&decoder.cinfo, kExifMarker, 0xFFFF);
  jpeg_save_markers(&decoder.cinfo, kIccMarker, 0xFFFF);
  jpeg_save_markers(&decoder.cinfo, kPhotoshopMarker, 0xFFFF);
  jpeg_save_markers(&decoder.cinfo, JPEG_COM, 0xFFFF);
  jpeg_read_header(&decoder.cinfo, TRUE);
  return true;
}

// Joins the profile's APP2 chunks; a file without one leaves it empty.
bool ReadProfile(JpegDecoder& decoder) {
  if (setjmp(decoder.fault.jump)) return false;
  if (jpeg_read_icc_profile(&decoder.cinfo, &decoder.profile,
                            &decoder.profileLength) == FALSE) {
    decoder.profileLength = 0;
  }
  return true;
}

bool IsCmyk(const jpeg_decompress_struct& cinfo) {
  return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
}

// Gray stays gray, CMYK is decoded to CMYK (for the colour conversion);
// everything else is decoded to RGB.
bool StartDecoding(JpegDecoder& decoder) {
  if (setjmp(decoder.fault.jump)) return false;
  const J_COLOR_SPACE space = decoder.cinfo.jpeg_color_space;
  decoder.cinfo.out_color_space = space == JCS_GRAYSCALE ? JCS_GRAYSCALE
                                  : IsCmyk(decoder.cinfo) ? JCS_CMYK
                                                          : JCS_RGB;
  jpeg_start_decompress(&decoder.cinfo);
  return true;
}

// The next `count` rows, `rowBytes` apart.
bool ReadSomeRows(JpegDecoder& decoder, uint8_t* rows, size_t rowBytes, int32_t count) {
  if (setjmp(decoder.fault.jump)) return false;
  for (int32_t i = 0; i < count;) {
    if (decoder.fault.cancellation->Requested()) return false;
    JSAMPROW row = rows + static_cast<size_t>(i) * rowBytes;
    i += static_cast<int32_t>(jpeg_read_scanlines(&decoder.cinfo, &row, 1));
    decoder.coefficients.After(decoder.cinfo);
  }
  return true;
}

bool FinishReading(JpegDecoder& decoder) {
  if (setjmp(decoder.fault.jump)) return false;
  jpeg_finish_decompress(&decoder.cinfo);
  return true;
}

// The metadata's marker payloads, made before libjpeg is called.
struct MarkerPayloads {
  std::vector<uint8_t> xmp;        // APP1
  std::vector<uint8_t> photoshop;  // APP13
};

void SetDensity(jpeg_compress_struct& cinfo, const Resolution& resolution) {
  // JFIF's density is a 16-bit whole number.
  if (!resolution.Known() || resolution.x > 65535 || resolution.y > 65535) return;
  cinfo.density_unit = resolution.unit == ResolutionUnit::kInch         ? 1
                       : resolution.unit == ResolutionUnit::kCentimetre ? 2
                                                                        : 0;
  cinfo.X_density = static_cast<UINT16>(std::max(1L, std::lround(resolution.x)));
  cinfo.Y_density = static_cast<UINT16>(std::max(1L, std::lround(resolution.y)));
}

void WriteMarkers(jpeg_compress_struct& cinfo, const ImageInfo& image,
                  const MarkerPayloads& markers) {
  if (!image.exif.empty()) {
    jpeg_write_marker(&cinfo, kExifMarker, image.exif.data(),
                      static_cast<unsigned int>(image.exif.size()));
  }
  if (!markers.xmp.empty()) {
    jpeg_write_marker(&cinfo, kExifMarker, markers.xmp.data(),
                      static_cast<unsigned int>(markers.xmp.size()));
  }
  if (ProfileFits(image.iccProfile, image.channels)) {
    jpeg_write_icc_profile(&cinfo, image.iccProfile.data(),
                           static_cast<unsigned int>(image.iccProfile.size()));
  }
  if (!markers.photoshop.empty()) {
    jpeg_write_marker(&cinfo, kPhotoshopMarker, markers.photoshop.data(),
                      static_cast<unsigned int>(markers.photoshop.size()));
  }
  for (const std::string& comment : image.metadata.comments) {
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.data()),
                      static_cast<unsigned int>(std::min(comment.size(), kMaxMarkerPayload)));
  }
}

// Everything before the rows; `image` holds the header and metadata only.
bool WriteHeader(JpegEncoder& encoder, const ImageInfo& image, int quality,
                 const MarkerPayloads& markers) {
  if (setjmp(encoder.fault.jump)) return false;
  jpeg_compress_struct& cinfo = encoder.cinfo;
  jpeg_create_compress(&cinfo);
  encoder.destination.manager.init_destination = StartChunk;
  encoder.destination.manager.empty_output_buffer = FlushChunk;
  encoder.destination.manager.term_destination = FinishChunks;
  cinfo.dest = &encoder.destination.manager;

  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = image.channels;
  cinfo.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // A file with Exif is an Exif file, as the camera wrote it: no JFIF header
  // in front of the APP1 block, unless a density must be kept, which only
  // JFIF holds apart from the Exif data.
  if (!image.exif.empty() && !image.metadata.resolution.Known()) {
    cinfo.write_JFIF_header = FALSE;
  }
  SetDensity(cinfo, image.metadata.resolution);
  jpeg_start_compress(&cinfo, TRUE);
  WriteMarkers(cinfo, image, markers);
  return true;
}

bool WriteSomeRows(JpegEncoder& encoder, const uint8_t* rows, size_t stride, int32_t count) {
  if (setjmp(encoder.fault.jump)) return false;
  for (int32_t i = 0; i < count; ++i) {
    // libjpeg reads the rows without changing them.
    JSAMPROW row = const_cast<JSAMPROW>(rows + static_cast<size_t>(i) * stride);
    jpeg_write_scanlines(&encoder.cinfo, &row, 1);
  }
  return true;
}

bool WriteEnd(JpegEncoder& encoder) {
  if (setjmp(encoder.fault.jump)) return false;
  jpeg_finish_compress(&encoder.cinfo);
  return true;
}

ImageError Corrupt(const std::string& name, const JpegFault& fault) {
  if (fault.failure) std::rethrow_exception(fault.failure);
  fault.cancellation->ThrowIfRequested();
  if (fault.markerLost) {
    return FileError(ImageProblem::kDamaged, name, "JPEG",
                     "more than " + std::to_string(kMaxSkippedBytes) +
                         " bytes where a marker must be");
  }
  if (fault.tooManyScans) {
    return FileError(ImageProblem::kDamaged, name, "JPEG",
                     "more than " + std::to_string(kMaxJpegScans) +
                         " scans, which no encoder writes");
  }
  // This libjpeg reads 8-bit JPEGs only; a 12-bit one is refused as a
  // 16-bit PNG is, not called corrupt.
  if (fault.manager.msg_code == JERR_BAD_PRECISION) {
    return ImageError(name +
                      ": the image has more than 8 bits per sample; the "
                      "filter works on 8 bits, convert it first",
                      ImageProblem::kUnsupported);
  }
  // Valid JPEGs that this libjpeg does not decode: lossless and
  // hierarchical processes, arithmetic coding where it is left out, sizes
  // and colour layouts beyond its limits, a height given only by a DNL
  // marker.
  if (const char* kind = JpegUnsupportedDetail(fault.manager.msg_code)) {
    return ImageError(name + ": unsupported kind of JPEG file (" + kind +
                          "); convert it to a baseline or progressive JPEG first",
                      ImageProblem::kUnsupported);
  }
  if (fault.manager.msg_code == JERR_OUT_OF_MEMORY) {
    return FileError(ImageProblem::kOutOfMemory, name, "JPEG", "");
  }
  // Data that ran out meets the end marker libjpeg was given in its place.
  return FileError(ImageProblem::kDamaged, name, "JPEG",
                   fault.endedEarly ? "the data ends before the image does"
                                    : JpegDamageDetail(fault.manager.msg_code));
}

// A progressive file whose data ran out between scans decodes, with some
// coefficients never sent or never refined to their last bit.
bool AllScansArrived(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.progressive_mode) return true;
  for (int component = 0; component < cinfo.num_components; ++component) {
    for (int coefficient = 0; coefficient < DCTSIZE2; ++coefficient) {
      if (cinfo.coef_bits[component][coefficient] != 0) return false;
    }
  }
  return true;
}

bool Begins(const jpeg_saved_marker_ptr marker, const void* signature, size_t length) {
  return marker->data_length >= length && std::memcmp(marker->data, signature, length) == 0;
}

// The first Exif and XMP blocks, the IPTC data in Photoshop's resources,
// the comments and the JFIF density.
void ReadMarkers(const jpeg_decompress_struct& cinfo, ImageInfo& image) {
  for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr;
       marker = marker->next) {
    const uint8_t* data = marker->data;
    const size_t length = marker->data_length;
    if (marker->marker == kExifMarker && image.exif.empty() &&
        Begins(marker, kExifSignature, sizeof kExifSignature)) {
      image.exif.assign(data, data + length);
    } else if (marker->marker == kExifMarker && image.metadata.xmp.empty() &&
               Begins(marker, kXmpSignature, sizeof kXmpSignature)) {
      image.metadata.xmp.assign(data + sizeof kXmpSignature, data + length);
    } else if (marker->marker == kPhotoshopMarker && image.metadata.iptc.empty() &&
               Begins(marker, kPhotoshopSignature, sizeof kPhotoshopSignature)) {
      image.metadata.iptc = IptcOfPhotoshop(data + sizeof kPhotoshopSignature,
                                            length - sizeof kPhotoshopSignature);
    } else if (marker->marker == JPEG_COM) {
      image.metadata.comments.emplace_back(data, data + length);
    }
  }
  // 1:1 without a unit is libjpeg's default, and says nothing.
  const bool square = cinfo.X_density == 1 && cinfo.Y_density == 1 && cinfo.density_unit == 0;
  if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0 && !square) {
    image.metadata.resolution = {static_cast<double>(cinfo.X_density),
                                 static_cast<double>(cinfo.Y_density),
                                 cinfo.density_unit == 1   ? ResolutionUnit::kInch
                                 : cinfo.density_unit == 2 ? ResolutionUnit::kCentimetre
                                                           : ResolutionUnit::kNone};
  }
}

// A block larger than one marker holds is left out, with the warning:
// Exif must lie in one APP1, and the pixels are still right without it.
void DropIfTooLarge(std::vector<uint8_t>& payload, const char* what, const std::string& name) {
  if (payload.size() <= kMaxMarkerPayload) return;
  Warn(name + ": the " + what + " (" + std::to_string(payload.size()) +
       " bytes) is larger than a JPEG marker holds and is left out; --strip leaves out all "
       "metadata without this warning");
  payload.clear();
}

MarkerPayloads PayloadsOf(const ImageInfo& image, const std::string& name) {
  MarkerPayloads markers;
  if (!image.metadata.xmp.empty()) {
    markers.xmp.assign(kXmpSignature, kXmpSignature + sizeof kXmpSignature);
    markers.xmp.insert(markers.xmp.end(), image.metadata.xmp.begin(), image.metadata.xmp.end());
  }
  if (!image.metadata.iptc.empty()) {
    markers.photoshop.assign(kPhotoshopSignature,
                             kPhotoshopSignature + sizeof kPhotoshopSignature);
    const std::vector<uint8_t> resources = PhotoshopIptc(image.metadata.iptc);
    markers.photoshop.insert(markers.photoshop.end(), resources.begin(), resources.end());
  }
  DropIfTooLarge(markers.xmp, "XMP packet", name);
  DropIfTooLarge(markers.photoshop, "IPTC data", name);
  return markers;
}

// The file's header read at once; the rows decoded as they are asked for
// (a progressive file's scans all at the first row, as libjpeg needs).
class JpegRowSource : public RowSource {
 public:
  JpegRowSource(ByteSource& input, const SizeCheck& check) : name_(input.name()) {
    decoder_.source.input = &input;
    decoder_.fault.cancellation = &input.cancellation();
    if (!ReadHeader(decoder_)) throw Corrupt(name_, decoder_.fault);
    const jpeg_decompress_struct& cinfo = decoder_.cinfo;
    CheckDeclaredSize(name_, cinfo.image_width, cinfo.image_height, check);
    CheckBudget(cinfo);
    if (!ReadProfile(decoder_)) throw Corrupt(name_, decoder_.fault);
    ReadMarkers(cinfo, info_);
    info_.iccProfile.assign(decoder_.profile, decoder_.profile + decoder_.profileLength);
    // Gray stays gray; everything else is decoded to RGB (StartDecoding),
    // CMYK through its profile (Adobe's, told by its marker, inverted).
    info_.channels = cinfo.jpeg_color_space == JCS_GRAYSCALE ? 1 : 3;
    if (IsCmyk(cinfo)) {
      cmyk_ = std::make_unique<CmykToSrgb>(info_.iccProfile, cinfo.saw_Adobe_marker, name_);
      info_.iccProfile = SrgbProfile();
    }
    if (!ProfileFits(info_.iccProfile, info_.channels)) info_.iccProfile.clear();
    info_.width = static_cast<int32_t>(cinfo.image_width);
    info_.height = static_cast<int32_t>(cinfo.image_height);
  }

 private:
  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    decoder_.fault.cancellation->ThrowIfRequested();
    if (!started_) Start();
    if (cmyk_) {
      ReadCmykRows(out, stride, count);
    } else if (!ReadSomeRows(decoder_, out, stride, count)) {
      throw Corrupt(name_, decoder_.fault);
    }
    if (nextRow() + count < info_.height) return;
    if (!FinishReading(decoder_)) throw Corrupt(name_, decoder_.fault);
    // What libjpeg was handed after its end marker stays in the source.
    if (!decoder_.source.supplied) {
      decoder_.source.input->Unread(decoder_.source.manager.bytes_in_buffer);
    }
    if (decoder_.fault.endedEarly) {
      Warn(name_ + ": the JPEG file lacks its end marker; its image data is complete");
    }
  }

  void Start() {
    started_ = true;
    if (!StartDecoding(decoder_)) throw Corrupt(name_, decoder_.fault);
    // A progressive file is read whole by now.
    if (decoder_.fault.endedEarly && !AllScansArrived(decoder_.cinfo)) {
      throw FileError(ImageProblem::kDamaged, name_, "JPEG", "scans are missing");
    }
    if (decoder_.cinfo.output_components != (cmyk_ ? 4 : info_.channels) ||
        decoder_.cinfo.output_width != decoder_.cinfo.image_width) {
      throw ImageError(name_ + ": unsupported JPEG pixel layout", ImageProblem::kUnsupported);
    }
  }

  // The decoded image the caller keeps and, for a progressive file, the
  // coefficients libjpeg holds for every block until the last scan.
  void CheckBudget(const jpeg_decompress_struct& cinfo) const {
    uint64_t coefficients = 0;
    if (cinfo.progressive_mode) {
      for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        coefficients += uint64_t{component.width_in_blocks} * component.height_in_blocks *
                        DCTSIZE2 * sizeof(JCOEF);
      }
    }
    const uint64_t channels = cinfo.jpeg_color_space == JCS_GRAYSCALE ? 1 : 3;
    CheckMemoryBudget(name_, static_cast<int32_t>(cinfo.image_width),
                      static_cast<int32_t>(cinfo.image_height),
                      PlaneBytes(cinfo.image_width, cinfo.image_height, channels) + coefficients);
  }

  void ReadCmykRows(uint8_t* out, size_t stride, int32_t count) {
    const size_t width = static_cast<size_t>(info_.width);
    cmykRow_.resize(width * 4);
    for (int32_t i = 0; i < count; ++i, out += stride) {
      if (!ReadSomeRows(decoder_, cmykRow_.data(), cmykRow_.size(), 1)) throw Corrupt(name_, decoder_.fault);
      cmyk_->Convert(cmykRow_.data(), out, width);
    }
  }

  const std::string name_;
  JpegDecoder decoder_;
  bool started_ = false;
  std::unique_ptr<CmykToSrgb> cmyk_;  // for a CMYK file
  std::vector<uint8_t> cmykRow_;
};

class JpegRowSink : public RowSink {
 public:
  JpegRowSink(const ImageInfo& info, int quality, ByteSink& output, std::string name)
      : RowSink(info), name_(std::move(name)) {
    const MarkerPayloads markers = PayloadsOf(info, name_);
    encoder_.destination.output = &output;
    Check(WriteHeader(encoder_, info, quality, markers));
  }

 private:
  void EncodeRows(const uint8_t* rows, size_t stride, int32_t count) override {
    Check(WriteSomeRows(encoder_, rows, stride, count));
  }
  void EncodeEnd() override { Check(WriteEnd(encoder_)); }

  void Check(bool done) const {
    if (done) return;
    if (encoder_.destination.failure) std::rethrow_exception(encoder_.destination.failure);
    encoder_.destination.output->cancellation().ThrowIfRequested();
    if (encoder_.fault.manager.msg_code == JERR_OUT_OF_MEMORY) {
      throw FileError(ImageProblem::kOutOfMemory, name_, "JPEG", "");
    }
    throw FileError(ImageProblem::kOutput, name_, "JPEG", "the encoder stopped");
  }

  const std::string name_;
  JpegEncoder encoder_;
};

}  // namespace

bool LooksLikeJpeg(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 &&
         bytes[2] == 0xFF;
}

std::unique_ptr<RowSource> OpenJpegSource(ByteSource& input, const SizeCheck& check) {
  return std::make_unique<JpegRowSource>(input, check);
}

std::unique_ptr<RowSink> OpenJpegSink(const ImageInfo& info, int quality, ByteSink& output,
                                      const std::string& name) {
  if (info.channels != 1 && info.channels != 3) {
    throw ImageError(name + ": JPEG holds no alpha; give --background COLOR to "
                            "flatten the image, or write PNG, WebP, TIFF or PAM");
  }
  if (quality < 1 || quality > 100) {
    throw ImageError(name + ": JPEG quality must be 1 to 100");
  }
  // libjpeg's bound (jmorecfg.h), below the format's 65535.
  if (info.width > JPEG_MAX_DIMENSION || info.height > JPEG_MAX_DIMENSION) {
    throw ImageError(name + ": a JPEG file holds at most " + std::to_string(JPEG_MAX_DIMENSION) +
                     " pixels a side; this image is " + std::to_string(info.width) + " x " +
                     std::to_string(info.height));
  }
  ImageInfo fitting = info;
  DropIfTooLarge(fitting.exif, "Exif block", name);
  return std::make_unique<JpegRowSink>(fitting, quality, output, name);
}

Image DecodeJpeg(const std::vector<uint8_t>& bytes, const std::string& name,
                 const SizeCheck& check) {
  ByteSource input(bytes.data(), bytes.size(), name);
  return ReadWholeImage(*OpenJpegSource(input, check));
}

std::vector<uint8_t> EncodeJpeg(const Image& image, int quality,
                                const std::string& name) {
  VectorSink output;
  const std::unique_ptr<RowSink> sink = OpenJpegSink(image, quality, output, name);
  WriteWholeImage(image, *sink);
  sink->Finish();
  return std::move(output.bytes);
}

}  // namespace velbrook::imageio
