// The options users get wrong, as a table: each is refused before anything
// is read or written, with exit code 2 and one line that names the option
// at fault. Also what the options promise beyond the sizes: "--" ends
// them, and --version names the versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "CommandRunner.h"
#include "FormatFixtures.h"
#include "PngFormat.h"

using namespace velbrook::imageio;

namespace {

namespace fs = std::filesystem;

// Runs the built command with tables of argument words and checks the exit code, standard error
// and the files left in the test folder. Each table test writes small 8 x 6 PNG inputs first, then
// goes through its rows in one folder, so a row relies on the rows before it leaving only the
// inputs there. Refusals must give one line containing the row's text; accepted rows must give
// images of 4 x 3, which is 50 % of the inputs. The version test needs no files and looks only at
// the exit code and standard output.
class OptionErrors : public CommandTest {};

TEST_F(OptionErrors, EachIsOneLineNamingTheOption) {
  // Both inputs are valid images, so a refusal cannot be put down to a damaged file. The second
  // one serves the rows that give several inputs.
  WriteBytes(Path("in.png"), EncodePng(PatternImage(8, 6), "in.png"));
  WriteBytes(Path("b.png"), EncodePng(PatternImage(8, 6), "b.png"));
  const std::string in = Path("in.png");
  const std::string out = Path("out.png");
  // The words start with the subcommand; says is a piece of text that the error line must contain,
  // usually the option itself.
  struct Case {
    std::vector<std::string> words;
    const char* says;
  };
  // Besides malformed numbers, the rows cover repeated, conflicting and missing options, and good
  // values that do not go with the output, such as --filter up for out.jpg. In the "%s.png" row,
  // in.png and sub/in.png lead to the same output name, so the message is about the clash instead
  // of an option. The folder sub is never created, so that refusal cannot depend on reading the
  // second input.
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
      {{"resize", in, out, "--scale", "50", "--format", "svg"}, "--format"},
      {{"resize", in, out, "--scale", "50", "--quiet=1"}, "--quiet"},
      {{"resize", in, out, "--scale", "50", "--sharpness", "soft"}, "--sharpness"},
      {{"resize", in, out, "--scale", "50", "--kernel", "lanczos"}, "--kernel"},
      {{"resize", in, out, "--scale", "50", "--compression", "10"}, "--compression"},
      {{"resize", in, out, "--scale", "50", "--compression", "-1"}, "--compression"},
      {{"resize", in, out, "--scale", "50", "--filter", "best"}, "--filter"},
      {{"resize", in, Path("out.jpg"), "--scale", "50", "--filter", "up"}, "--filter"},
      {{"resample", in, Path("out.ppm"), "--scale", "50", "--compression", "1"}, "--compression"},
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
    // The joined words label each failure with the command that caused it, since all rows share
    // the same assertions.
    std::string shown;
    for (const std::string& word : c.words) shown += word + " ";
    SCOPED_TRACE(shown);
    const Outcome outcome = Run(c.words);
    EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
    // Needed before the newline check: for an empty text, size() - 1 wraps round to the value of
    // npos, which is also what find returns, so the comparison would pass without any message.
    ASSERT_FALSE(outcome.err.empty());
    // The first newline must be the last character, which means exactly one line, and a finished
    // one.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    EXPECT_EQ(Others({"in.png", "b.png"}), std::vector<std::string>{});
  }
}

// The names must reach the program with their leading dashes, so it runs inside the test folder
// and gets relative names; a full path would start with a slash and prove nothing about "--".
TEST_F(OptionErrors, DoubleDashEndsTheOptions) {
  WriteBytes(Path("-in.png"), EncodePng(PatternImage(8, 6), "-in.png"));
  const Outcome outcome =
      RunVelbrook({"resize", "--scale", "50", "--", "-in.png", "--out.png"}, "/dev/null", Path(""));
  // Stops here on failure, because the output read next would not be there.
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const Image result = DecodePng(ReadBytes(Path("--out.png")), "--out.png");
  EXPECT_EQ(result.width, 4);
  EXPECT_EQ(result.height, 3);
}

// The grammar as a table: options and file names in any order; the first
// "--" ends the options wherever it stands, and every word after it is a
// file name (a second "--" too); a word there spelled as an option is
// refused, with the way to each meaning.
TEST_F(OptionErrors, OptionsAndFilesInAnyOrderUntilDoubleDash) {
  // Both inputs exist for every row, so a refused "-in.png" is refused for its spelling and not
  // because the file is absent.
  for (const char* name : {"in.png", "-in.png"}) {
    WriteBytes(Path(name), EncodePng(PatternImage(8, 6), name));
  }
  // The words follow "resize", which the loop adds. For a refusal, written is empty; for a
  // success, says is empty and is not looked at.
  struct Case {
    std::vector<std::string> words;
    int exitCode;
    std::vector<std::string> written;  // each 4 x 3
    const char* says;                  // in the one line of a refusal
  };
  // Rows come in near pairs that differ in where "--" stands: "-in.png" is accepted after it and
  // refused before it. Where the output itself is named "--", --format png is given because that
  // name has no extension.
  const std::vector<Case> cases = {
      {{"in.png", "out.png", "--scale", "50"}, 0, {"out.png"}, ""},
      {{"--scale", "50", "in.png", "out.png"}, 0, {"out.png"}, ""},
      {{"in.png", "--scale", "50", "out.png"}, 0, {"out.png"}, ""},
      {{"in.png", "-s", "50%", "out.png", "-q"}, 0, {"out.png"}, ""},
      {{"in.png", "out.png", "--scale=50", "--"}, 0, {"out.png"}, ""},
      {{"--scale", "50", "--", "-in.png", "out.png"}, 0, {"out.png"}, ""},
      {{"-in.png", "--scale", "50", "--", "out.png"}, 2, {}, "put -- before"},
      {{"--scale", "50", "in.png", "--", "-out.png"}, 0, {"-out.png"}, ""},
      {{"--scale", "50", "--format", "png", "-in.png", "--", "--"}, 2, {}, "put -- before"},
      {{"--scale", "50", "--format", "png", "--", "-in.png", "--"}, 0, {"--"}, ""},
      {{"-o", "out/", "in.png", "--scale", "50", "--", "-in.png"}, 0,
       {"out/in.png", "out/-in.png"}, ""},
      {{"in.png", "-o", "out/", "--", "-in.png", "-j", "2", "--scale", "50"}, 2, {},
       "'-j' is an option"},
      // The issue's own example: --scale after -- names a file, not a size.
      {{"--", "-in.png", "out.png", "--scale", "10"}, 2, {}, "put the options before --"},
      {{"--scale", "50", "--", "in.png", "--width=4"}, 2, {}, "./--width=4"},
      {{"--scale", "50", "--", "in.png", "./--width.png"}, 0, {"--width.png"}, ""},
      {{"in.png", "out.png", "--scale", "--", "50"}, 2, {}, "--scale needs a value"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& word : c.words) shown += word + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> words = {"resize"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const Outcome outcome = RunVelbrook(words, "/dev/null", Path(""));
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    for (const std::string& name : c.written) {
      const Image result = DecodePng(ReadBytes(Path(name)), name);
      EXPECT_EQ(result.width, 4) << name;
      EXPECT_EQ(result.height, 3) << name;
    }
    // An empty message would pass the newline check, as npos equals the wrapped size() - 1, but it
    // fails the text check below, since every refusal row has a non-empty says.
    if (c.exitCode != 0) {
      EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
      EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    }
    // Whatever lies in the folder besides the inputs is compared as a whole, so a stray file fails
    // the row as surely as a missing one. Sorting makes the listing order irrelevant.
    std::vector<std::string> left = Others({"in.png", "-in.png"});
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected;
    // Keeps only the top-level name: "out/in.png" gives "out", while "out.png" has no slash, so
    // find returns npos and substr keeps it whole.
    for (const std::string& name : c.written) expected.push_back(name.substr(0, name.find('/')));
    std::sort(expected.begin(), expected.end());
    // unique drops only neighbouring duplicates, hence the sort before it. "out/in.png" and
    // "out/-in.png" give "out" twice, and one remains.
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(left, expected);
    // Clears the outputs for the next row, which would otherwise find them as unexpected files.
    // remove_all is needed because "out" is a folder with files in it.
    for (const std::string& name : left) fs::remove_all(Path(name));
  }
}

TEST_F(OptionErrors, VersionNamesTheProgramAndTheModule) {
  const Outcome outcome = Run({"--version"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  // rfind with position 0 matches only at the very start of the output. The trailing space ends
  // the version, so 1.2 would not be satisfied by 1.20.
  EXPECT_EQ(outcome.out.rfind(std::string("velbrook ") + VELBROOK_PROJECT_VERSION + " ", 0), 0u)
      << outcome.out;
  // The module's own version text, as it answers the version request.
  EXPECT_NE(outcome.out.find("module 2.01 "), std::string::npos) << outcome.out;
}

}  // namespace
