// How close the render step comes to this processor's floor. Three figures:
//  - the peak rate of 16-bit multiply-adds on two threads: a loop of
//    independent pmaddwd (SSE2) or vpmaddwd (AVX2) instructions and nothing
//    else, counted as 8 or 16 multiplies each; beside it the 32-bit vpmulld,
//    counted as 8, which the second pass could use instead;
//  - the multiply-adds a job needs at least: for each pass, its taps times
//    the channels times the pixels it writes, in the cheaper order of the
//    two (across then down writes dstWidth x srcHeight pixels across,
//    down then across srcWidth x dstHeight pixels down);
//  - the render step's time for the job: the engine over a 6000 x 4000 RGB
//    source in bands of 20 output rows, each band's halves on two threads
//    started and joined per band, as the module's render step runs them;
//    and beside it the same rows on two threads kept for the whole job, the
//    kernels' time without the starts and joins.
// The fraction is the needed multiply-adds per second of the render step
// over the AVX2 peak; the last column counts each second-pass product as
// the two 16-bit lanes it takes at least. Only loops this processor runs
// are measured (no AVX-512 loop: a machine with it reports the AVX2 peak).
//
// Usage: render_floor [rounds]  (the median of `rounds` renders, 5 unless
// given). Prints a Markdown table.
#include <immintrin.h>

#include <algorithm>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BandSchedule.h"
#include "KernelChoice.h"
#include "velbrook/CResize.h"
#include "velbrook/SimdLevel.h"

using velbrook::BandRows;
using velbrook::CResize;
using velbrook::ResizeKernel;
using velbrook::SimdLevel;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t SourceWidth = 6000;
constexpr int32_t SourceHeight = 4000;
constexpr int32_t Channels = 3;
constexpr int Threads = 2;
// Independent chains per loop: more than latency x throughput on any
// processor we meet (about 3 x 2 for vpmaddwd), so none waits.
constexpr int Chains = 12;
// Instructions per thread and try: a tenth of a second or more.
constexpr int64_t PeakSteps = 400'000'000;
// The peak is the best of this many tries: a shared machine only slows it.
constexpr int PeakTries = 3;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Runs `loop` on two threads at once; its products per second in total,
// the best of PeakTries.
template <typename Loop>
double TwoThreadRate(Loop loop, double productsPerStep) {
  double best = 0.0;
  for (int attempt = 0; attempt < PeakTries; ++attempt) {
    const Clock::time_point start = Clock::now();
    boost::thread first(loop);
    boost::thread second(loop);
    first.join();
    second.join();
    best = std::max(best, Threads * productsPerStep * static_cast<double>(PeakSteps) / Seconds(start));
  }
  return best;
}

// The chains feed each result back as the next multiplicand, so nothing can
// be hoisted; the volatile sink keeps the results alive.
volatile int32_t sink;

__attribute__((target("avx2"))) void MaddLoop256() {
  __m256i chains[Chains];
  for (int c = 0; c < Chains; ++c) chains[c] = _mm256_set1_epi32(c + sink);
  const __m256i w = _mm256_set1_epi32(0x00030001 + sink);
  for (int64_t step = 0; step < PeakSteps; step += Chains) {
    for (int c = 0; c < Chains; ++c) chains[c] = _mm256_madd_epi16(chains[c], w);
  }
  __m256i total = chains[0];
  for (int c = 1; c < Chains; ++c) total = _mm256_xor_si256(total, chains[c]);
  sink = _mm256_extract_epi32(total, 0);
}

__attribute__((target("avx2"))) void MullLoop256() {
  __m256i chains[Chains];
  for (int c = 0; c < Chains; ++c) chains[c] = _mm256_set1_epi32(c + sink);
  const __m256i w = _mm256_set1_epi32(3 + sink);
  for (int64_t step = 0; step < PeakSteps; step += Chains) {
    for (int c = 0; c < Chains; ++c) chains[c] = _mm256_mullo_epi32(chains[c], w);
  }
  __m256i total = chains[0];
  for (int c = 1; c < Chains; ++c) total = _mm256_xor_si256(total, chains[c]);
  sink = _mm256_extract_epi32(total, 0);
}

void MaddLoop128() {
  __m128i chains[Chains];
  for (int c = 0; c < Chains; ++c) chains[c] = _mm_set1_epi32(c + sink);
  const __m128i w = _mm_set1_epi32(0x00030001 + sink);
  for (int64_t step = 0; step < PeakSteps; step += Chains) {
    for (int c = 0; c < Chains; ++c) chains[c] = _mm_madd_epi16(chains[c], w);
  }
  __m128i total = chains[0];
  for (int c = 1; c < Chains; ++c) total = _mm_xor_si128(total, chains[c]);
  sink = _mm_cvtsi128_si32(total);
}

// A photograph-like source: smooth gradients with noise.
std::vector<uint8_t> MakeSource() {
  std::vector<uint8_t> image(static_cast<size_t>(SourceWidth) * SourceHeight * Channels);
  std::mt19937 random(7);
  size_t at = 0;
  for (int32_t y = 0; y < SourceHeight; ++y) {
    for (int32_t x = 0; x < SourceWidth; ++x) {
      for (int32_t c = 0; c < Channels; ++c) {
        const uint32_t base = static_cast<uint32_t>((x * (c + 1) + y * (3 - c)) / 48);
        image[at++] = static_cast<uint8_t>((base + (random() & 31)) & 0xFF);
      }
    }
  }
  return image;
}

struct Job {
  int32_t percent;
  int32_t dstWidth;
  int32_t dstHeight;
};

// The multiply-adds of the cheaper order (see the top of this file), with
// each product of the second pass counted `secondWeight` times: 1 for the
// products themselves, 2 for the 16-bit lanes they take at least (a
// first-pass sum has about 20 bits, so its product with a weight takes a
// hi and a lo lane; engine/RowKernels.h).
double NeededProducts(const CResize& plan, double secondWeight) {
  const double across = static_cast<double>(plan.TapsX()) * Channels * plan.DstWidth();
  const double down = static_cast<double>(plan.TapsY()) * Channels * plan.DstWidth() * plan.DstHeight();
  const double acrossFirst = across * SourceHeight + secondWeight * down;
  const double downFirst = static_cast<double>(plan.TapsY()) * Channels * SourceWidth * plan.DstHeight() +
                           secondWeight * across * plan.DstHeight();
  return std::min(acrossFirst, downFirst);
}

void RenderRows(CResize* resizer, uint8_t* out, int32_t rowBytes, int32_t first, int32_t count,
                int scratchSet) {
  for (int32_t i = 0; i < count; ++i) {
    resizer->ComputeRow(out + static_cast<ptrdiff_t>(i) * rowBytes, first + i, scratchSet);
  }
}

// One whole render: bands of 20 rows into one band buffer, each band's first
// half on a thread with scratch set 1, the rest on another with set 2.
double RenderSeconds(CResize& resizer, std::vector<uint8_t>& band) {
  const int32_t rowBytes = resizer.DstRowBytes();
  const Clock::time_point start = Clock::now();
  for (int32_t top = 0; top < resizer.DstHeight(); top += BandRows) {
    const int32_t rows = std::min(BandRows, resizer.DstHeight() - top);
    const int32_t half = rows / 2;
    boost::thread a(RenderRows, &resizer, band.data(), rowBytes, top, half, 1);
    boost::thread b(RenderRows, &resizer, band.data() + static_cast<ptrdiff_t>(half) * rowBytes, rowBytes,
                    top + half, rows - half, 2);
    a.join();
    b.join();
  }
  return Seconds(start);
}

// The same rows on two threads kept for the whole render, each with its
// scratch set and its half of every band: the kernels' own time, without
// starting and joining two threads per band.
void RenderHalves(CResize* resizer, uint8_t* band, int scratchSet) {
  const int32_t rowBytes = resizer->DstRowBytes();
  for (int32_t top = 0; top < resizer->DstHeight(); top += BandRows) {
    const int32_t rows = std::min(BandRows, resizer->DstHeight() - top);
    const int32_t half = rows / 2;
    if (scratchSet == 1) {
      RenderRows(resizer, band, rowBytes, top, half, 1);
    } else {
      RenderRows(resizer, band + static_cast<ptrdiff_t>(half) * rowBytes, rowBytes, top + half, rows - half, 2);
    }
  }
}

double KeptThreadSeconds(CResize& resizer, std::vector<uint8_t>& bandA, std::vector<uint8_t>& bandB) {
  const Clock::time_point start = Clock::now();
  boost::thread a(RenderHalves, &resizer, bandA.data(), 1);
  boost::thread b(RenderHalves, &resizer, bandB.data(), 2);
  a.join();
  b.join();
  return Seconds(start);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string Processor() {
  std::FILE* info = std::fopen("/proc/cpuinfo", "r");
  if (info == nullptr) return "unknown processor";
  char line[512];
  std::string name = "unknown processor";
  while (std::fgets(line, sizeof line, info) != nullptr) {
    const std::string text(line);
    if (text.rfind("model name", 0) == 0) {
      name = text.substr(text.find(':') + 2);
      name.erase(name.find_last_not_of("\n ") + 1);
      break;
    }
  }
  std::fclose(info);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (!velbrook::SimdLevelAvailable(SimdLevel::Avx2)) {
    std::printf("This processor lacks AVX2: no peak to compare with.\n");
    return 1;
  }
  const double madd256 = TwoThreadRate(MaddLoop256, 16);
  const double madd128 = TwoThreadRate(MaddLoop128, 8);
  const double mull256 = TwoThreadRate(MullLoop256, 8);
  std::printf("Processor: %s; evaluation level %d (0 scalar, 1 SSE2, 2 AVX2, 3 AVX-512).\n\n",
              Processor().c_str(), static_cast<int>(velbrook::BestSimdLevel()));
  std::printf("| two-thread peak | G products/s |\n|---|---:|\n");
  std::printf("| vpmaddwd (256-bit, 16 a step) | %.1f |\n", madd256 / 1e9);
  std::printf("| pmaddwd (128-bit, 8 a step) | %.1f |\n", madd128 / 1e9);
  std::printf("| vpmulld (256-bit, 8 a step) | %.1f |\n\n", mull256 / 1e9);

  const std::vector<uint8_t> source = MakeSource();
  const Job jobs[] = {
      {50, SourceWidth / 2, SourceHeight / 2},
      {25, SourceWidth / 4, SourceHeight / 4},
      {33, SourceWidth * 33 / 100, SourceHeight * 33 / 100},
      {200, SourceWidth * 2, SourceHeight * 2},
  };
  std::printf("| job | taps across x down | order | needed G multiply-adds | render step s (median of %d) "
              "| G multiply-adds/s | of the vpmaddwd peak | threads kept s | of the peak "
              "| G 16-bit lanes at least | lanes, of the peak, threads kept |\n"
              "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n",
              rounds);
  for (const Job& job : jobs) {
    // The module's kernel for the "normal" sharpness at this width ratio.
    const velbrook::KernelChoice kernel = velbrook::ChooseKernel(
        velbrook::SharpnessNormal, velbrook::WidthPercent(job.dstWidth, SourceWidth));
    CResize resizer(SourceWidth, SourceHeight, source.data(), job.dstWidth, job.dstHeight, kernel.baseRadius,
                    Channels, static_cast<int32_t>(ResizeKernel::Kaiser), kernel.kaiserBeta);
    std::vector<uint8_t> band(static_cast<size_t>(resizer.DstRowBytes()) * BandRows);
    std::vector<uint8_t> otherBand(band.size());
    std::vector<double> times;
    std::vector<double> keptTimes;
    for (int round = 0; round < rounds; ++round) {
      times.push_back(RenderSeconds(resizer, band));
      keptTimes.push_back(KeptThreadSeconds(resizer, band, otherBand));
    }
    const double seconds = Median(times);
    const double kept = Median(keptTimes);
    const double needed = NeededProducts(resizer, 1.0);
    const double lanes = NeededProducts(resizer, 2.0);
    const char* order = !resizer.UsesFastPath() ? "literal"
                        : resizer.FastOrder() == velbrook::EvaluationOrder::HorizontalFirst
                            ? "across first"
                            : "down first";
    std::printf("| %d %% (%d x %d) | %d x %d | %s | %.3f | %.3f | %.1f | %.1f %% | %.3f | %.1f %% "
                "| %.3f | %.1f %% |\n",
                job.percent, job.dstWidth, job.dstHeight, resizer.TapsX(), resizer.TapsY(), order, needed / 1e9,
                seconds, needed / seconds / 1e9, 100.0 * needed / seconds / madd256, kept,
                100.0 * needed / kept / madd256, lanes / 1e9, 100.0 * lanes / kept / madd256);
  }
  return 0;
}
