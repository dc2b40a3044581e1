// Which levels the engine finds against the flags the Linux kernel reports
// for this processor in /proc/cpuinfo (the kernel's own names, which also
// leave out what the operating system does not enable), and the best level
// among them.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "velbrook/SimdLevel.h"

using velbrook::SimdLevel;

namespace {

// Checks SimdLevelAvailable against the processor flags in /proc/cpuinfo, then BestSimdLevel
// against the available levels. The flags come from the first matching line only, so one processor
// stands for all. An unreadable file or one without such a line gives an empty set, which makes
// the availability test skip rather than fail.
std::set<std::string> CpuFlags() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string word; words >> word;) flags.insert(word);
    return flags;
  }
  return {};
}

struct LevelFlags {
  SimdLevel level;
  std::vector<std::string> flags;
};

// A level counts as available only if all its flags are present. Scalar needs none and is checked
// separately.
const LevelFlags levelFlags[] = {
    {SimdLevel::Sse2, {"sse2"}},
    {SimdLevel::Avx2, {"avx2"}},
    {SimdLevel::Avx512, {"avx2", "avx512f", "avx512bw"}},
    {SimdLevel::AvxVnni, {"avx2", "avx_vnni"}},
    {SimdLevel::Avx512Vnni, {"avx2", "avx512f", "avx512bw", "avx512vl", "avx512_vnni"}},
};

TEST(SimdLevel, AvailableExactlyWhereTheProcessorHasItsInstructions) {
#if !(defined(__x86_64__) || defined(_M_X64))
  GTEST_SKIP() << "no x86-64 levels here";
#endif
  const std::set<std::string> flags = CpuFlags();
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo";
  EXPECT_TRUE(velbrook::SimdLevelAvailable(SimdLevel::Scalar));
  for (const LevelFlags& entry : levelFlags) {
    bool all = true;
    for (const std::string& flag : entry.flags) all = all && flags.count(flag) != 0;
    EXPECT_EQ(velbrook::SimdLevelAvailable(entry.level), all) << "level " << static_cast<int>(entry.level);
  }
}

TEST(SimdLevel, BestIsTheFirstAvailableFromTheWidest) {
  // The order matters: where both Avx512 and AvxVnni are available, Avx512 must win. The first
  // available level decides and ends the test, so the failure below is reached only if even Scalar
  // is refused.
  const SimdLevel fastestFirst[] = {SimdLevel::Avx512Vnni, SimdLevel::Avx512, SimdLevel::AvxVnni,
                                    SimdLevel::Avx2, SimdLevel::Sse2, SimdLevel::Scalar};
  for (SimdLevel level : fastestFirst) {
    if (velbrook::SimdLevelAvailable(level)) {
      EXPECT_EQ(velbrook::BestSimdLevel(), level);
      return;
    }
  }
  ADD_FAILURE() << "no level available, not even the scalar one";
}

}  // namespace
