// The Windows half of the comparison with Linux: runs the scripted resize
// ("Stp1", the document resized, "Stp2" with a sharpness) through the
// Windows module over a broad set of sizes and every sharpness, and writes
// each source and each result as a binary PPM, with a list of the cases.
// compare_with_linux.py then resizes the same sources with the Linux module
// (`velbrook resize`) and compares the results byte for byte.
//
// The weight tables come from the C library's sin and cos, whose last bits
// differ between mingw's and glibc's, so equality is a property of the
// whole build to be shown, not assumed.
//
// Usage: velbrook_resize_sweep OUTDIR (exit 0 when every case ran cleanly)
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Host.h"
#include "ModuleLoader.h"
#include "ScriptingCodes.h"

namespace {

struct Sharpness {
  const char* name;  // as `velbrook resize --sharpness` takes it
  OSType code;
};
const Sharpness kSharpnesses[] = {{"smoother", kSharpnessSmoother},
                                  {"normal", kSharpnessNormal},
                                  {"sharper", kSharpnessSharper}};

struct Size {
  int32_t width, height;
};

// Sources of odd and even sides, one-pixel sides, and long thin strips
// (1000 wide: widths where the whole-percent ratio changes, 1009 and 1010).
const Size kSources[] = {{97, 61}, {64, 48},  {1, 19},   {255, 3},
                         {128, 128}, {33, 77}, {1000, 3}};

// Width and height factors, paired off so that each axis is reduced,
// kept and enlarged against the other: strong and slight reductions
// (around the radius choice's 50 and 100 percent), equal size, slight and
// large enlargements.
const double kWidthFactors[] = {0.07, 0.25, 0.33, 0.5,   0.51,  0.66, 0.9, 0.99,
                                1.0,  1.009, 1.01, 1.25, 1.5, 2.0, 2.7, 4.0};
const double kHeightFactors[] = {1.5,  0.5,  2.7, 0.33, 1.0,  4.0, 0.25, 0.99,
                                 1.01, 1.0,  0.07, 0.9, 1.25, 0.51, 2.0, 0.66};
static_assert(std::size(kWidthFactors) == std::size(kHeightFactors));

int32_t Scaled(int32_t side, double factor) {
  const auto scaled = static_cast<int32_t>(side * factor + 0.5);
  return scaled < 1 ? 1 : scaled;
}

// Smooth ramps, a fine checkerboard and noise: every weight of every tap
// shows in the result.
std::vector<uint8_t> SourceImage(Size size, uint32_t seed) {
  std::vector<uint8_t> pixels;
  pixels.reserve(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 3);
  uint32_t state = seed;
  for (int32_t y = 0; y < size.height; ++y) {
    for (int32_t x = 0; x < size.width; ++x) {
      state = state * 1664525u + 1013904223u;
      pixels.push_back(static_cast<uint8_t>((x * 255) / (size.width > 1 ? size.width - 1 : 1)));
      pixels.push_back(static_cast<uint8_t>(((x + y) % 2) * 255));
      pixels.push_back(static_cast<uint8_t>(state >> 24));
    }
  }
  return pixels;
}

bool WritePpm(const std::filesystem::path& file, int32_t width, int32_t height,
              const std::vector<uint8_t>& pixels) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << width << ' ' << height << "\n255\n";
  out.write(reinterpret_cast<const char*>(pixels.data()),
            static_cast<std::streamsize>(pixels.size()));
  return static_cast<bool>(out);
}

std::string CaseName(const Size& from, const Size& to, const char* sharpness) {
  return std::to_string(from.width) + "x" + std::to_string(from.height) + "-" +
         std::to_string(to.width) + "x" + std::to_string(to.height) + "-" + sharpness;
}

// One scripted resize on a fresh host; empty on any failure, with the reason
// on stderr.
std::vector<uint8_t> Resize(velbrook::host::LoadedModule& module,
                            const std::vector<uint8_t>& source,
                            Size from, Size to, OSType sharpness, const std::string& name) {
  velbrook::host::Host host;
  host.document().Resize(from.width, from.height);
  host.document().pixels() = source;
  host.SetCommand(velbrook::host::MakeCommand(kActionFirstStep));
  const velbrook::host::InvocationResult first = host.Invoke(module.entry());
  host.document().Resize(to.width, to.height);
  host.SetCommand(velbrook::host::MakeCommand(kActionSecondStep, sharpness));
  const velbrook::host::InvocationResult second = host.Invoke(module.entry());
  for (const auto* step : {&first, &second}) {
    if (step->result != noErr || !step->Clean() ||
        step->answer.Enumerated(kKeyResult) != kStatusOK) {
      std::cerr << name << ": the " << (step == &first ? "first" : "second")
                << " step failed with result " << step->result << "\n";
      return {};
    }
  }
  return host.document().pixels();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: velbrook_resize_sweep OUTDIR\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::remove_all(out);  // no result of an earlier run stays
  std::filesystem::create_directories(out);
  velbrook::host::LoadedModule module;
  if (!module.Load(VELBROOK_MODULE_FILE)) {
    std::cerr << module.error() << "\n";
    return 1;
  }

  std::ofstream cases(out / "cases.txt", std::ios::binary);  // LF, as Linux reads
  std::set<std::string> done;  // factors that round to the same size
  int failures = 0;
  uint32_t seed = 1;
  for (const Size& from : kSources) {
    const std::vector<uint8_t> source = SourceImage(from, seed++);
    const std::string sourceFile =
        "source-" + std::to_string(from.width) + "x" + std::to_string(from.height) + ".ppm";
    if (!WritePpm(out / sourceFile, from.width, from.height, source)) return 1;
    for (size_t i = 0; i < std::size(kWidthFactors); ++i) {
      const Size to{Scaled(from.width, kWidthFactors[i]),
                    Scaled(from.height, kHeightFactors[i])};
      for (const Sharpness& sharpness : kSharpnesses) {
        const std::string name = CaseName(from, to, sharpness.name);
        if (!done.insert(name).second) continue;
        const std::vector<uint8_t> result =
            Resize(module, source, from, to, sharpness.code, name);
        if (result.empty()) {
          ++failures;
          continue;
        }
        if (!WritePpm(out / (name + ".ppm"), to.width, to.height, result)) return 1;
        // One line per case: source, target size, sharpness, Windows result.
        cases << sourceFile << ' ' << to.width << ' ' << to.height << ' '
              << sharpness.name << ' ' << name << ".ppm\n";
      }
    }
  }
  cases.close();
  if (failures != 0 || !cases) {
    std::cerr << failures << " cases failed\n";
    return 1;
  }
  return 0;
}
