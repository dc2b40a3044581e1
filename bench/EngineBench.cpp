// ComputeRow throughput in output megapixels per second on a 3000 x 2000 RGB
// source (and a one-channel one, as an alpha plane is resized), for the jobs
// the module sees most: enlarging to 200 % (base radius
// 6), reducing to 50 % and to 25 % (base radius 4) and a 1:1 resize, all with
// the Kaiser window at beta 10. Each job runs on the literal evaluation
// ("literal:1") and on the default fast path ("literal:0"). One thread, one
// scratch set; rows in runs of 10 consecutive rows, each run 10 rows after
// the last, as one worker of the render step sees them. The plan is built
// outside the timed loop. "Mpixels" is the rate in output megapixels per
// second. PlanConstruction times building the plan by itself;
// EnlargementByWidth the 200 % job over sources of growing width.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "velbrook/CResize.h"

using velbrook::CResize;
using velbrook::EvaluationOptions;
using velbrook::ResizeKernel;

namespace {

constexpr int32_t SourceWidth = 3000;
constexpr int32_t SourceHeight = 2000;
constexpr double Beta = 10.0;

// A photograph-like source of `channels` samples a pixel: smooth gradients
// with noise, so no lane of the arithmetic sees only zeros.
std::vector<uint8_t> MakeSource(int32_t channels) {
  std::vector<uint8_t> image(static_cast<size_t>(SourceWidth) * SourceHeight * static_cast<size_t>(channels));
  std::mt19937 random(42);
  size_t at = 0;
  for (int32_t y = 0; y < SourceHeight; ++y) {
    for (int32_t x = 0; x < SourceWidth; ++x) {
      for (int32_t c = 0; c < channels; ++c) {
        const uint32_t base = static_cast<uint32_t>((x * (c + 1) + y * (3 - c)) / 24);
        image[at++] = static_cast<uint8_t>((base + (random() & 31)) & 0xFF);
      }
    }
  }
  return image;
}

const std::vector<uint8_t>& Source(int32_t channels) {
  static const std::vector<uint8_t> rgb = MakeSource(3);
  static const std::vector<uint8_t> plane = MakeSource(1);
  return channels == 1 ? plane : rgb;
}

// Rows one worker evaluates in a row before skipping the other worker's.
constexpr int32_t RunRows = 10;

// The row after `row` in one worker's share: runs of RunRows, then a skip
// of RunRows, starting over at the top.
int32_t NextRow(int32_t row, int32_t height) {
  int32_t next = row + 1;
  if (next % RunRows == 0) next += RunRows;
  return next >= height ? 0 : next;
}

// Arguments: destination width and height in percent of the source's, the
// base radius, 1 for the literal evaluation, and the channels.
void ComputeRowThroughput(benchmark::State& state) {
  const int32_t percent = static_cast<int32_t>(state.range(0));
  const int32_t radius = static_cast<int32_t>(state.range(1));
  EvaluationOptions options;
  options.literal = state.range(2) != 0;
  const int32_t channels = static_cast<int32_t>(state.range(3));
  const int32_t width = SourceWidth * percent / 100;
  const int32_t height = SourceHeight * percent / 100;
  CResize resizer(SourceWidth, SourceHeight, Source(channels).data(), width, height, radius, channels,
                  static_cast<int32_t>(ResizeKernel::Kaiser), Beta, options);
  std::vector<uint8_t> row(static_cast<size_t>(resizer.DstRowBytes()));
  int32_t next = 0;
  for (auto _ : state) {
    resizer.ComputeRow(row.data(), next, 1);
    benchmark::DoNotOptimize(row.data());
    next = NextRow(next, height);
  }
  state.counters["Mpixels"] = benchmark::Counter(static_cast<double>(state.iterations()) * width / 1e6,
                                              benchmark::Counter::kIsRate);
}

BENCHMARK(ComputeRowThroughput)
    ->ArgNames({"percent", "radius", "literal", "channels"})
    ->ArgsProduct({{200}, {6}, {1, 0}, {3, 1}})
    ->ArgsProduct({{50, 25, 100}, {4}, {1, 0}, {3, 1}})
    ->Unit(benchmark::kMicrosecond);

// Enlarging to 200 % (base radius 6) from sources of the given width and 400
// rows: the ring of 12 filtered rows the pass down reads for every output
// row grows with the width (24 bytes a source column a row), so the rate
// shows where it leaves the core's L2. "Msamples" is output samples a
// second.
void EnlargementByWidth(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  constexpr int32_t Height = 400;
  std::vector<uint8_t> source(static_cast<size_t>(width) * Height * 3);
  std::mt19937 random(5);
  for (uint8_t& sample : source) sample = static_cast<uint8_t>(random());
  CResize resizer(width, Height, source.data(), 2 * width, 2 * Height, 6, 3,
                  static_cast<int32_t>(ResizeKernel::Kaiser), Beta);
  std::vector<uint8_t> row(static_cast<size_t>(resizer.DstRowBytes()));
  int32_t next = 0;
  for (auto _ : state) {
    resizer.ComputeRow(row.data(), next, 1);
    benchmark::DoNotOptimize(row.data());
    next = NextRow(next, 2 * Height);
  }
  state.counters["Msamples"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * resizer.DstRowBytes() / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(EnlargementByWidth)
    ->ArgName("width")
    ->Arg(1000)->Arg(2000)->Arg(3000)->Arg(4500)->Arg(6000)
    ->Unit(benchmark::kMicrosecond);

// Building the plan alone (geometry, weight tables, the fast path's tables
// and scratch), as the render step builds it for a 6000 x 4000 capture;
// the source is never read while planning, so a small one stands in.
void PlanConstruction(benchmark::State& state) {
  const int32_t percent = static_cast<int32_t>(state.range(0));
  const int32_t radius = static_cast<int32_t>(state.range(1));
  constexpr int32_t Width = 6000, Height = 4000;
  for (auto _ : state) {
    CResize resizer(Width, Height, Source(3).data(), Width * percent / 100, Height * percent / 100, radius,
                    3, static_cast<int32_t>(ResizeKernel::Kaiser), Beta);
    benchmark::DoNotOptimize(resizer.WeightsX().data());
  }
}

BENCHMARK(PlanConstruction)
    ->ArgNames({"percent", "radius"})
    ->Args({200, 6})
    ->ArgsProduct({{50, 25}, {4}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
