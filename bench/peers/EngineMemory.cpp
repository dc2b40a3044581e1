// The engine's own memory for one job, for the target that it holds little
// beyond the source and the destination:
//
//     engine_memory SRC.ppm WIDTH HEIGHT BASE_RADIUS
//
// With the source and a destination already resident, it measures the rise
// in resident memory while a CResize (Kaiser, beta 10, as the render step
// builds it) is planned, and then while it computes every row in bands of
// 20, the first half of each band on scratch set 1 and the rest on set 2, as
// the render step's workers do (here on one thread; memory does not depend
// on it). It also counts the plan's weight tables from their sizes, and the
// size two row caches of tapsY rows of 32-bit sums would have. Prints JSON.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BandSchedule.h"
#include "Measure.h"
#include "velbrook/CResize.h"

using velbrook::BandRows;
using velbrook::CResize;
using velbrook::EvaluationOrder;
using velbrook::ResizeKernel;

namespace {

// The Kaiser beta of the render step's "normal" sharpness.
constexpr double kNormalBeta = 10.0;

const char* OrderName(const CResize& resizer) {
  if (!resizer.UsesFastPath()) return "literal";
  if (resizer.FastGathersAcross() && resizer.FastGathersDown()) return "copy on both axes";
  if (resizer.FastGathersAcross()) return "copy across, filter down";
  if (resizer.FastGathersDown()) return "copy down, filter across";
  return resizer.FastOrder() == EvaluationOrder::HorizontalFirst ? "horizontal first"
                                                                 : "vertical first";
}

size_t PlanTableBytes(const CResize& resizer) {
  return resizer.WeightsX().size() * sizeof(int32_t) + resizer.WeightsY().size() * sizeof(int32_t) +
         resizer.SrcPosX().size() * sizeof(double) + resizer.SrcPosY().size() * sizeof(double);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: engine_memory SRC.ppm WIDTH HEIGHT BASE_RADIUS\n");
    return 2;
  }
  const int32_t width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  const int32_t radius = std::atoi(argv[4]);
  if (width < 1 || height < 1 || radius < 1) {
    velbrook::bench::Fail("engine_memory: bad size or radius");
  }
  const velbrook::bench::Pixmap source = velbrook::bench::ReadPpm(argv[1]);
  std::vector<uint8_t> destination(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 1);

  const long before = velbrook::bench::ResetPeak();
  CResize resizer(source.width, source.height, source.pixels.data(), width, height, radius, 3,
                  static_cast<int32_t>(ResizeKernel::Kaiser), kNormalBeta);
  const long planned = velbrook::bench::StatusKiB("VmHWM");
  const size_t rowBytes = static_cast<size_t>(resizer.DstRowBytes());
  for (int top = 0; top < height; top += BandRows) {
    const int rows = height - top < BandRows ? height - top : BandRows;
    for (int i = 0; i < rows; ++i) {
      const int row = top + i;
      resizer.ComputeRow(destination.data() + static_cast<size_t>(row) * rowBytes, row,
                         i < rows / 2 ? 1 : 2);
    }
  }
  const long peak = velbrook::bench::StatusKiB("VmHWM");

  // Only horizontal-first filtering on both axes keeps a ring of rows.
  const bool ring = resizer.UsesFastPath() && !resizer.FastGathersAcross() &&
                    !resizer.FastGathersDown() &&
                    resizer.FastOrder() == EvaluationOrder::HorizontalFirst;
  const size_t rowCaches = ring ? 2 * static_cast<size_t>(resizer.TapsY()) * rowBytes * sizeof(int32_t)
                                : 0;
  std::printf("{\"order\": \"%s\", \"taps_y\": %d, \"planned_growth\": %ld, \"engine_growth\": %ld, "
              "\"plan_tables\": %zu, \"row_caches\": %zu}\n",
              OrderName(resizer), resizer.TapsY(), (planned - before) * 1024L,
              (peak - before) * 1024L, PlanTableBytes(resizer), rowCaches);
  return 0;
}
