// The engine called directly, for the header-free host (RawHost.c) to
// compare the module's output with. It is the only part of that test that
// sees a project header, and it sees the engine's alone.
#include <cstddef>
#include <cstdint>

#include "velbrook/CResize.h"
#include "velbrook/ResizeKernel.h"

extern "C" int VelbrookEngineResize(const unsigned char* source, int32_t width,
                                    int32_t height, unsigned char* out,
                                    int32_t newWidth, int32_t newHeight,
                                    int32_t baseRadius, double kaiserBeta) {
  try {
    velbrook::CResize resizer(width, height, source, newWidth, newHeight, baseRadius, 3,
                    static_cast<int32_t>(velbrook::ResizeKernel::Kaiser), kaiserBeta);
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(newWidth) * 3;
    for (int32_t row = 0; row < newHeight; ++row) {
      resizer.ComputeRow(out + row * rowBytes, row, 1);
    }
    return 0;
  } catch (...) {
    return -1;
  }
}
