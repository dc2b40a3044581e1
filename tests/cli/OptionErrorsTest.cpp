// The options users get wrong, as a table: each is refused before anything
// is read or written, with exit code 2 and one line that names the option
// at fault. Also what the options promise beyond the sizes: "--" ends
// them, and --version names the versions.
#include <gtest/gtest.h>

#include "CommandRunner.h"
#include "FormatFixtures.h"
#include "PngFormat.h"

namespace {

class OptionErrors : public CommandTest {};

TEST_F(OptionErrors, EachIsOneLineNamingTheOption) {
  WriteBytes(Path("in.png"), EncodePng(PatternImage(8, 6), "in.png"));
  WriteBytes(Path("b.png"), EncodePng(PatternImage(8, 6), "b.png"));
  const std::string in = Path("in.png");
  const std::string out = Path("out.png");
  struct Case {
    std::vector<std::string> words;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"resize", in, out, "--scale", "0x32"}, "--scale"},
      {{"resize", in, out, "--scale", "1e2"}, "--scale"},
      {{"resize", in, out, "--scale", "0"}, "--scale"},
      {{"resize", in, out, "--width", "800x"}, "--width"},
      {{"resize", in, out, "--width", "0x10"}, "--width"},
      {{"resize", in, out, "--width", "3", "--width", "4"}, "--width"},
      {{"resize", in, out, "--width"}, "--width"},
      {{"resize", in, out, "--width", "--quiet"}, "--width"},
      {{"resize", in, out, "-w", "200"}, "-w"},
      {{"resize", in, out, "--size", "10x10x10"}, "--size"},
      {{"resize", in, out, "--size", "10!"}, "--size"},
      {{"resize", in, out, "--scale", "50", "--size", "10"}, "--scale"},
      {{"resize", in, out, "--scale", "50", "--width", "10"}, "--width"},
      {{"resize", in, out, "--scale", "50", "--quality", "1e2"}, "--quality"},
      {{"resize", in, out, "--scale", "50", "--jobs", "0"}, "--jobs"},
      {{"resize", in, out, "--scale", "50", "--quality", "80"}, "--quality"},
      {{"resize", in, out, "--scale", "50", "--format", "gif"}, "--format"},
      {{"resize", in, out, "--scale", "50", "--quiet=1"}, "--quiet"},
      {{"resize", in, out, "--scale", "50", "--sharpness", "soft"}, "--sharpness"},
      {{"resize", in, out, "--scale", "50", "--kernel", "lanczos"}, "--kernel"},
      {{"resample", in, out, "--scale", "50", "--sharpness", "normal"}, "--sharpness"},
      {{"resample", in, out, "--scale", "50", "--kernel", "blackman-harris", "--beta", "5"},
       "--beta"},
      {{"resample", in, out, "--scale", "50", "--beta", "0x5"}, "--beta"},
      {{"resample", in, out, "--scale", "50", "--radius", "4.5"}, "--radius"},
      {{"resize", in, out}, "--scale"},
      {{"resize", "-", "-", "--scale", "50"}, "--format"},
      {{"resize", in, Path("b.png"), out, "--scale", "50"}, "-o"},
      {{"resize", in, Path("b.png"), "-o", out, "--scale", "50"}, "-o"},
      {{"resize", in, Path("sub/in.png"), "-o", Path("%s.png"), "--scale", "50"},
       "would both be written"},
      {{"resize", "--from-file", in, "--scale", "50"}, "--from-file"},
      {{"resize", in, Path("b.png"), "-o", Path("in.png/sub/"), "--scale", "50"}, "-o"},
      {{"resize", "--from-file", Path("none.txt"), "-o", Path(""), "--scale", "50"}, "none.txt"},
      {{"resize", "-", in, "-o", Path(""), "--scale", "50"}, "standard input"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& word : c.words) shown += word + " ";
    SCOPED_TRACE(shown);
    const Outcome outcome = Run(c.words);
    EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
    ASSERT_FALSE(outcome.err.empty());
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    EXPECT_EQ(Others({"in.png", "b.png"}), std::vector<std::string>{});
  }
}

TEST_F(OptionErrors, DoubleDashEndsTheOptions) {
  WriteBytes(Path("-in.png"), EncodePng(PatternImage(8, 6), "-in.png"));
  const Outcome outcome =
      RunVelbrook({"resize", "--scale", "50", "--", "-in.png", "--out.png"}, "/dev/null", Path(""));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const Image result = DecodePng(ReadBytes(Path("--out.png")), "--out.png");
  EXPECT_EQ(result.width, 4);
  EXPECT_EQ(result.height, 3);
}

TEST_F(OptionErrors, VersionNamesTheProgramAndTheModule) {
  const Outcome outcome = Run({"--version"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out.rfind(std::string("velbrook ") + VELBROOK_PROJECT_VERSION + " ", 0), 0u)
      << outcome.out;
  // The module's own version text, as it answers the version request.
  EXPECT_NE(outcome.out.find("module 2.01 "), std::string::npos) << outcome.out;
}

}  // namespace
