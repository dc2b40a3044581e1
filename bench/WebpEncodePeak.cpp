// The floor of WebP output's memory: libwebp's own encoder, fed a picture
// imported whole as its one-step calls do (WebPEncodeRGB's settings; with
// `low-memory` its low-memory mode, which velbrook's writer takes above
// 4096 x 4096; with `lossless` WebPEncodeLosslessRGB's, the quality
// ignored), with nothing of ours around it. Prints the resident memory
// with the picture imported and the peak before and after the encode.
// Usage: webp_encode_peak FILE.webp [QUALITY [low-memory|lossless]]  (the file gives the pixels)
#include <sys/resource.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

long ResidentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  }
  return -1;
}

long PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: webp_encode_peak FILE.webp [QUALITY [low-memory|lossless]]\n");
    return 2;
  }
  const std::string mode = argc > 3 ? argv[3] : "";
  const bool lossless = mode == "lossless";
  // WebPEncodeLosslessRGB's quality, whatever is asked.
  const float quality = lossless ? 70.0f : argc > 2 ? std::strtof(argv[2], nullptr) : 92.0f;
  std::vector<uint8_t> file;
  {
    // One allocation of the file's size, given back whole once decoded.
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    file.resize(static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  int width = 0;
  int height = 0;
  uint8_t* rgb = WebPDecodeRGB(file.data(), file.size(), &width, &height);
  file = {};
  WebPConfig config;
  WebPPicture picture;
  if (rgb == nullptr || WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, quality) == 0 ||
      WebPPictureInit(&picture) == 0) {
    std::fprintf(stderr, "webp_encode_peak: cannot read %s\n", argv[1]);
    return 1;
  }
  config.low_memory = mode == "low-memory" ? 1 : 0;
  config.lossless = lossless ? 1 : 0;
  picture.use_argb = lossless ? 1 : 0;
  picture.width = width;
  picture.height = height;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool imported = WebPPictureImportRGB(&picture, rgb, width * 3) != 0;
  WebPFree(rgb);
  const long resident = ResidentMiB();
  const long peakBefore = PeakMiB();
  const bool encoded = imported && WebPEncode(&config, &picture) != 0;
  if (!encoded) std::fprintf(stderr, "webp_encode_peak: libwebp error %d\n", picture.error_code);
  // A peak above the one before is the encode's own.
  std::printf("%d x %d at quality %.0f: %ld MiB resident with the picture; peak %ld MiB "
              "before the encode, %ld MiB after; %zu bytes encoded\n",
              width, height, static_cast<double>(quality), resident, peakBefore, PeakMiB(),
              writer.size);
  WebPPictureFree(&picture);
  WebPMemoryWriterClear(&writer);
  return encoded ? 0 : 1;
}
