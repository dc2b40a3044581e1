// Runs a fuzz target's entry over saved inputs, for builds without libFuzzer:
// every file named on the command line, or every file in a directory named
// there, goes through LLVMFuzzerTestOneInput once. The seeds and every crash
// kept as a regression input thus run in the ordinary test suites too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  size_t inputs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg)) {
        if (entry.is_regular_file()) {
          RunFile(entry.path());
          ++inputs;
        }
      }
    } else {
      RunFile(arg);
      ++inputs;
    }
  }
  std::printf("%zu inputs replayed\n", inputs);
  // An empty corpus would make this test pass without checking anything.
  return inputs > 0 ? 0 : 1;
}
