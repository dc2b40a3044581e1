// Resamples a small made-up image with the installed engine and writes the
// source and the result as binary PPM files, for the test to compare with
// `velbrook resample`. Prints the library's version.
#include <velbrook/Resampler.h>
#include <velbrook/Version.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool WritePpm(const char* name, int width, int height, const uint8_t* pixels) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  const bool written = std::fwrite(pixels, 1, bytes, file) == bytes;
  return std::fclose(file) == 0 && written;
}

// The library's layout promise: a resampler is the pointer to its plan,
// whatever the plan holds.
static_assert(sizeof(velbrook::Resampler) == sizeof(void*), "a Resampler is one pointer");

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: consumer SOURCE.ppm RESULT.ppm\n");
    return 2;
  }
  if (std::strcmp(velbrook::Version(), VELBROOK_VERSION) != 0) {
    std::fprintf(stderr, "library %s, headers %s\n", velbrook::Version(), VELBROOK_VERSION);
    return 1;
  }
  constexpr int32_t width = 23, height = 17, newWidth = 9, newHeight = 31;
  std::vector<uint8_t> source(width * height * 3);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>((i * 37 + i / 7) % 256);

  velbrook::Resampler resizer(width, height, source.data(), newWidth, newHeight, 4, 3,
                              velbrook::ResizeKernel::Kaiser, 10.0);
  std::vector<uint8_t> result(static_cast<size_t>(resizer.DstRowBytes()) * newHeight);
  for (int row = 0; row < newHeight; ++row) {
    resizer.ComputeRow(result.data() + static_cast<size_t>(row) * resizer.DstRowBytes(), row, 1);
  }
  if (!WritePpm(argv[1], width, height, source.data()) ||
      !WritePpm(argv[2], newWidth, newHeight, result.data())) {
    std::perror("consumer");
    return 1;
  }
  std::printf("%s\n", velbrook::Version());
  return 0;
}
