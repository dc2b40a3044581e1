// How close the render step comes to this processor's floor. Three figures:
//  - the peak rate of 16-bit multiply-adds on two threads: a loop of
//    independent pmaddwd (SSE2), vpmaddwd (AVX2, AVX-512) or vpdpwssd
//    (AVX-VNNI, AVX-512 VNNI) instructions and nothing else, counted as 8,
//    16 or 32 multiplies each; beside them the 32-bit vpmulld (8 or 16),
//    which the second pass could use instead;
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
// over the best 16-bit peak; the last column counts each second-pass
// product as the two 16-bit lanes it takes at least. Only loops this
// processor runs are measured.
//
// Usage: render_floor [rounds [level ...]]: the median of `rounds` renders
// (5 unless given) with each evaluation level named (by its number in
// SimdLevel; the best one unless given), the levels alternating within each
// round. Prints Markdown tables.
#include <immintrin.h>

#include <algorithm>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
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
// processor we meet (about 3 x 2 for vpmaddwd, 4 x 2 for vpdpwssd), so none
// waits, and few enough that GCC keeps every chain and the weights in the 16
// registers a VEX instruction names (at 12 it spilled the 256-bit vpdpwssd
// and vpmulld chains to the stack and halved their rates).
constexpr int Chains = 10;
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

// The chains feed each result back as the next multiplicand (or, for
// vpdpwssd, as the sum it adds to), so nothing can be hoisted; the volatile
// sink keeps the results alive. Each loop is written once per vector width
// through a macro, its instructions given as the step.
volatile int32_t sink;

#define VELBROOK_PEAK_LOOP(name, isa, vector, set1, step, fold, extract)             \
  __attribute__((target(isa))) void name() {                                          \
    vector chains[Chains];                                                             \
    for (int c = 0; c < Chains; ++c) chains[c] = set1(c + sink);                       \
    const vector w = set1(0x00030001 + sink);                                          \
    for (int64_t step_ = 0; step_ < PeakSteps; step_ += Chains) {                      \
      for (int c = 0; c < Chains; ++c) chains[c] = step(chains[c], w);                 \
    }                                                                                  \
    vector total = chains[0];                                                          \
    for (int c = 1; c < Chains; ++c) total = fold(total, chains[c]);                   \
    sink = extract(total);                                                             \
  }

int32_t First128(__m128i v) { return _mm_cvtsi128_si32(v); }
__attribute__((target("avx2"))) int32_t First256(__m256i v) { return _mm256_extract_epi32(v, 0); }
__attribute__((target("avx512f"))) int32_t First512(__m512i v) { return _mm512_cvtsi512_si32(v); }
__attribute__((target("avx2,avxvnni"))) __m256i Dp256(__m256i sum, __m256i w) {
  return _mm256_dpwssd_avx_epi32(sum, w, w);
}
__attribute__((target("avx512f,avx512vnni"))) __m512i Dp512(__m512i sum, __m512i w) {
  return _mm512_dpwssd_epi32(sum, w, w);
}

VELBROOK_PEAK_LOOP(MaddLoop128, "sse2", __m128i, _mm_set1_epi32, _mm_madd_epi16, _mm_xor_si128, First128)
VELBROOK_PEAK_LOOP(MaddLoop256, "avx2", __m256i, _mm256_set1_epi32, _mm256_madd_epi16, _mm256_xor_si256,
                   First256)
VELBROOK_PEAK_LOOP(MullLoop256, "avx2", __m256i, _mm256_set1_epi32, _mm256_mullo_epi32, _mm256_xor_si256,
                   First256)
VELBROOK_PEAK_LOOP(DpLoop256, "avx2,avxvnni", __m256i, _mm256_set1_epi32, Dp256, _mm256_xor_si256, First256)
VELBROOK_PEAK_LOOP(MaddLoop512, "avx512f,avx512bw", __m512i, _mm512_set1_epi32, _mm512_madd_epi16,
                   _mm512_xor_si512, First512)
VELBROOK_PEAK_LOOP(MullLoop512, "avx512f", __m512i, _mm512_set1_epi32, _mm512_mullo_epi32, _mm512_xor_si512,
                   First512)
VELBROOK_PEAK_LOOP(DpLoop512, "avx512f,avx512vnni", __m512i, _mm512_set1_epi32, Dp512, _mm512_xor_si512,
                   First512)

// A peak loop, the level a processor needs to run it, its products per
// instruction, and whether they are 16-bit multiply-adds (the fraction's
// denominator is the best of those) or 32-bit multiplies.
struct PeakLoop {
  const char* name;
  SimdLevel level;
  double products;
  bool sixteenBit;
  void (*loop)();
};

const PeakLoop peakLoops[] = {
    {"pmaddwd (128-bit, 8 a step)", SimdLevel::Sse2, 8, true, MaddLoop128},
    {"vpmaddwd (256-bit, 16 a step)", SimdLevel::Avx2, 16, true, MaddLoop256},
    {"vpdpwssd (256-bit AVX-VNNI, 16 a step, its add included)", SimdLevel::AvxVnni, 16, true, DpLoop256},
    {"vpmaddwd (512-bit, 32 a step)", SimdLevel::Avx512, 32, true, MaddLoop512},
    {"vpdpwssd (512-bit AVX-512 VNNI, 32 a step, its add included)", SimdLevel::Avx512Vnni, 32, true,
     DpLoop512},
    {"vpmulld (256-bit, 8 a step)", SimdLevel::Avx2, 8, false, MullLoop256},
    {"vpmulld (512-bit, 16 a step)", SimdLevel::Avx512, 16, false, MullLoop512},
};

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

const char* LevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::Scalar: return "scalar";
    case SimdLevel::Sse2: return "SSE2";
    case SimdLevel::Avx2: return "AVX2";
    case SimdLevel::Avx512: return "AVX-512";
    case SimdLevel::AvxVnni: return "AVX-VNNI";
    case SimdLevel::Avx512Vnni: return "AVX-512 VNNI";
  }
  return "?";
}

// The levels named on the command line, or the best one; empty when one
// named is not a level this processor runs.
std::vector<SimdLevel> ChosenLevels(int argc, char** argv) {
  std::vector<SimdLevel> levels;
  for (int i = 2; i < argc; ++i) {
    const int number = std::atoi(argv[i]);
    const bool known = number >= 0 && number < static_cast<int>(std::size(velbrook::SimdLevels));
    if (!known || !velbrook::SimdLevelAvailable(static_cast<SimdLevel>(number))) return {};
    levels.push_back(static_cast<SimdLevel>(number));
  }
  if (levels.empty()) levels.push_back(velbrook::BestSimdLevel());
  return levels;
}

// Every peak loop this processor runs, printed; the best 16-bit rate.
double PrintPeaks() {
  double best = 0.0;
  std::printf("| two-thread peak | G products/s |\n|---|---:|\n");
  for (const PeakLoop& peak : peakLoops) {
    if (!velbrook::SimdLevelAvailable(peak.level)) continue;
    const double rate = TwoThreadRate(peak.loop, peak.products);
    if (peak.sixteenBit) best = std::max(best, rate);
    std::printf("| %s | %.1f |\n", peak.name, rate / 1e9);
  }
  std::printf("\n");
  return best;
}

// One job's row per level, the levels' renders alternating within each
// round so that a busy machine slows them alike.
void MeasureJob(const Job& job, const std::vector<uint8_t>& source, const std::vector<SimdLevel>& levels,
                int rounds, double peak) {
  // The module's kernel for the "normal" sharpness at this width ratio.
  const velbrook::KernelChoice kernel =
      velbrook::ChooseKernel(velbrook::SharpnessNormal, velbrook::WidthPercent(job.dstWidth, SourceWidth));
  std::vector<std::unique_ptr<CResize>> resizers;
  for (SimdLevel level : levels) {
    velbrook::EvaluationOptions options;
    options.forceSimd = true;
    options.simd = level;
    resizers.push_back(std::make_unique<CResize>(SourceWidth, SourceHeight, source.data(), job.dstWidth,
                                                 job.dstHeight, kernel.baseRadius, Channels,
                                                 static_cast<int32_t>(ResizeKernel::Kaiser), kernel.kaiserBeta,
                                                 options));
  }
  std::vector<uint8_t> band(static_cast<size_t>(resizers[0]->DstRowBytes()) * BandRows);
  std::vector<uint8_t> otherBand(band.size());
  std::vector<std::vector<double>> times(levels.size()), keptTimes(levels.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t l = 0; l < levels.size(); ++l) {
      times[l].push_back(RenderSeconds(*resizers[l], band));
      keptTimes[l].push_back(KeptThreadSeconds(*resizers[l], band, otherBand));
    }
  }
  for (size_t l = 0; l < levels.size(); ++l) {
    const CResize& resizer = *resizers[l];
    const double seconds = Median(times[l]);
    const double kept = Median(keptTimes[l]);
    const double needed = NeededProducts(resizer, 1.0);
    const double lanes = NeededProducts(resizer, 2.0);
    const char* order = !resizer.UsesFastPath() ? "literal"
                        : resizer.FastOrder() == velbrook::EvaluationOrder::HorizontalFirst ? "across first"
                                                                                            : "down first";
    std::printf("| %d %% (%d x %d) | %s | %d x %d | %s | %.3f | %.4f | %.1f | %.1f %% | %.4f | %.1f %% "
                "| %.3f | %.1f %% |\n",
                job.percent, job.dstWidth, job.dstHeight, LevelName(levels[l]), resizer.TapsX(), resizer.TapsY(),
                order, needed / 1e9, seconds, needed / seconds / 1e9, 100.0 * needed / seconds / peak, kept,
                100.0 * needed / kept / peak, lanes / 1e9, 100.0 * lanes / kept / peak);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::vector<SimdLevel> levels = ChosenLevels(argc, argv);
  if (levels.empty()) {
    std::printf("A level given is not one this processor runs (0 scalar, 1 SSE2, 2 AVX2, 3 AVX-512, "
                "4 AVX-VNNI, 5 AVX-512 VNNI).\n");
    return 2;
  }
  if (!velbrook::SimdLevelAvailable(SimdLevel::Avx2)) {
    std::printf("This processor lacks AVX2: no peak to compare with.\n");
    return 1;
  }
  std::printf("Processor: %s; best evaluation level: %s.\n\n", Processor().c_str(),
              LevelName(velbrook::BestSimdLevel()));
  const double peak = PrintPeaks();
  const std::vector<uint8_t> source = MakeSource();
  const Job jobs[] = {
      {50, SourceWidth / 2, SourceHeight / 2},
      {25, SourceWidth / 4, SourceHeight / 4},
      {33, SourceWidth * 33 / 100, SourceHeight * 33 / 100},
      {200, SourceWidth * 2, SourceHeight * 2},
  };
  std::printf("| job | level | taps across x down | order | needed G multiply-adds "
              "| render step s (median of %d) | G multiply-adds/s | of the 16-bit peak | threads kept s "
              "| of the peak | G 16-bit lanes at least | lanes, of the peak, threads kept |\n"
              "|---|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n",
              rounds);
  for (const Job& job : jobs) MeasureJob(job, source, levels, rounds, peak);
  return 0;
}
