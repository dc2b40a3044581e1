// The resample subcommand: options, files, and the row schedule of two
// workers over bands of rows.
#include "ResampleCommand.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "Arguments.h"
#include "Image.h"
#include "ImageFile.h"
#include "ImageSize.h"
#include "Interrupt.h"
#include "velbrook/Resampler.h"

using velbrook::CResize;
using velbrook::ResizeKernel;

const char* const ResampleHelp =
    "usage: velbrook resample IN OUT --width W --height H [options]\n"
    "\n"
    "Resizes IN to W x H pixels and writes OUT. IN is a PNG, JPEG, binary PPM\n"
    "or PAM file (told by its contents), 8 bits per sample; grayscale and\n"
    "palette images are read as RGB, and only PAM may carry alpha. OUT's\n"
    "format follows its extension (.png, .jpg or .jpeg, .ppm, .pam) unless\n"
    "--format names one; the ICC profile and a JPEG's Exif block are kept.\n"
    "OUT appears only when it is complete.\n"
    "\n"
    "  --width W      output width in pixels, 1 to 32767 (required)\n"
    "  --height H     output height in pixels, 1 to 32767 (required)\n"
    "  --kernel K     lanczos, blackman, blackman-harris or kaiser (default kaiser)\n"
    "  --radius R     base kernel radius in pixels, 1 to 50 (default 4); a\n"
    "                 reduction widens it by the reduction factor\n"
    "  --beta B       Kaiser window beta, 0 to 50 (default 10; kaiser only)\n"
    "  --format F     output format: png, jpeg, ppm or pam (default: by OUT's\n"
    "                 extension)\n"
    "  --quality Q    JPEG quality, 1 to 100 (default 92)\n"
    "  --help         this text\n";

namespace {

// Same row schedule as the module's render step: bands of this many rows,
// the first half of each band to one worker and the rest to the other.
constexpr int32_t BandRows = 20;
// The help text repeats this limit and the next as literal numbers, so a change here needs one
// there too.
constexpr int32_t MaxRadius = 50;
constexpr double MaxBeta = 50.0;

struct KernelName {
  const char* name;
  ResizeKernel kind;
};

// The help text and the error message in ParseKernel list these names by hand; a new entry must be
// added in both. Matching is exact, including case.
constexpr KernelName KernelNames[] = {
    {"lanczos", ResizeKernel::Lanczos},
    {"blackman", ResizeKernel::Blackman},
    {"blackman-harris", ResizeKernel::BlackmanHarris},
    {"kaiser", ResizeKernel::Kaiser},
};

ResizeKernel ParseKernel(const std::string& name) {
  for (const KernelName& entry : KernelNames) {
    if (name == entry.name) return entry.kind;
  }
  throw UsageError("unknown kernel '" + name.substr(0, 40) +
                   "'; use lanczos, blackman, blackman-harris or kaiser");
}

// One worker: its half of every band, with its own scratch set; after a
// signal it stops at the next band.
void RenderHalves(CResize& resizer, uint8_t* out, int32_t height, int scratchSet) {
  // The same stride sizes the pixel buffer in Resample, so row offsets computed here stay inside
  // it.
  const size_t rowBytes = static_cast<size_t>(resizer.DstRowBytes());
  for (int32_t top = 0; top < height && !InterruptWatch::Requested(); top += BandRows) {
    const int32_t rows = std::min(BandRows, height - top);
    // The halves of a band never overlap and together cover it, so the two workers write separate
    // rows without a lock. With a height of 50 the last band starts at 40 and has 10 rows: set 1
    // takes 40 to 44, set 2 takes 45 to 49. A band of one row has an empty first half, and set 2
    // takes the row.
    const int32_t first = scratchSet == 1 ? top : top + rows / 2;
    const int32_t end = scratchSet == 1 ? top + rows / 2 : top + rows;
    for (int32_t row = first; row < end; ++row) {
      resizer.ComputeRow(out + static_cast<size_t>(row) * rowBytes, row, scratchSet);
    }
  }
}

// Runs RenderHalves twice at once, on a new thread and on the calling one, over one resizer and
// one output buffer. Size and channel count are set here, and the ICC profile and Exif block are
// copied from the source unchanged.
Image Resample(const Image& source, int32_t width, int32_t height, int32_t radius,
               ResizeKernel kernel, double beta) {
  CResize resizer(source.width, source.height, source.pixels.data(), width, height, radius,
                  source.channels, static_cast<int32_t>(kernel), beta);
  Image result;
  result.width = width;
  result.height = height;
  result.channels = source.channels;
  result.iccProfile = source.iccProfile;
  result.exif = source.exif;
  // The buffer gets its full size before either worker starts, because both keep a raw pointer
  // into it; resizing it before the join would leave them writing to freed memory.
  result.pixels.resize(static_cast<size_t>(resizer.DstRowBytes()) * static_cast<size_t>(height));
  // std::ref makes both workers share this resizer, where std::thread would otherwise copy it.
  // Each must pass its own scratch set number, 2 here and 1 on the calling thread.
  std::thread second(RenderHalves, std::ref(resizer), result.pixels.data(), height, 2);
  RenderHalves(resizer, result.pixels.data(), height, 1);
  // The thread uses the local resizer and result, so it has to end before this function returns or
  // throws on an interrupt.
  second.join();
  // After a signal the workers leave their remaining bands unrendered, so a partly filled image
  // must not be returned as a result.
  InterruptWatch::ThrowIfRequested();
  return result;
}

}  // namespace

int RunResample(const std::vector<std::string>& words) {
  const Arguments arguments(words, {"width", "height", "kernel", "radius", "beta", "format", "quality"}, {"help"});
  // Help is answered before the file and size checks, so it works without any other words.
  if (arguments.Has("help")) {
    std::cout << ResampleHelp;
    return 0;
  }
  if (arguments.Positional().size() != 2) {
    throw UsageError("resample needs an input and an output file (see velbrook resample --help)");
  }
  // Both sizes are known to be present after this check, so the fallback of 0 in the Integer calls
  // below, which lies outside their range, is not used.
  if (!arguments.Value("width") || !arguments.Value("height")) {
    throw UsageError("resample needs --width and --height");
  }
  const std::string& input = arguments.Positional()[0];
  const std::string& output = arguments.Positional()[1];
  const int32_t side = static_cast<int32_t>(kMaxImageSide);
  const int32_t width = arguments.Integer("width", 0, 1, side);
  const int32_t height = arguments.Integer("height", 0, 1, side);
  const int32_t radius = arguments.Integer("radius", 4, 1, MaxRadius);
  const double beta = arguments.Real("beta", 10.0, 0.0, MaxBeta);
  const ResizeKernel kernel = ParseKernel(arguments.Value("kernel").value_or("kaiser"));
  const int32_t quality = arguments.Integer("quality", kDefaultJpegQuality, 1, 100);
  const ImageFormat format = ChooseOutputFormat(output, arguments.Value("format"));

  const Image source = ReadImageFile(input);
  // The channel count is known only once the input is read, so this check cannot join the option
  // checks above; it still comes before the resampling work.
  if (format != ImageFormat::kPam && source.channels != 3) {
    throw UsageError(output + ": only a PAM file holds alpha; write this " +
                     std::to_string(source.channels) + "-channel image to a .pam file");
  }
  const Image result = Resample(source, width, height, radius, kernel, beta);
  // Output is touched only after Resample has returned, so an interrupt during rendering leaves by
  // exception with nothing written.
  WriteImageFile(result, output, format, WriteOptions{quality});
  return 0;
}
