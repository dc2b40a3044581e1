// The errors a person meets with `velbrook resize`, as a table: each gives
// one line on stderr, exit code 2 (usage and input) or 1 (a module that
// cannot be loaded or fails), writes nothing and leaves an existing output
// file as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "CommandRunner.h"
#include "FormatFixtures.h"
#include "ImageFile.h"
#include "JpegFormat.h"
#include "PngFormat.h"

using namespace velbrook::imageio;

namespace {

namespace fs = std::filesystem;

// Runs the program once for each row of a table of mistakes and checks how it fails. The test
// first fills the folder with one sound PNG and several damaged or misleading files, which the
// rows refer to by name. Before each run out.png gets known contents, and afterwards the exit
// code, the single message line, those contents and the list of files are checked. A new input
// file must also be added to the list given to Others, or every row will fail.
class ResizeErrors : public CommandTest {};

TEST_F(ResizeErrors, EachProblemIsOneLineAndNothingWritten) {
  const std::vector<uint8_t> png = EncodePng(PatternImage(40, 30), "x");
  const std::vector<uint8_t> jpeg = EncodeJpeg(PatternImage(40, 30), 90, "x");
  WriteBytes(Path("good.png"), png);
  WriteBytes(Path("cut.png"), {png.begin(), png.begin() + 100});
  WriteBytes(Path("cut.jpg"), {jpeg.begin(), jpeg.begin() + 300});
  WriteBytes(Path("text.png"), {'h', 'i', '\n'});
  // 27000 x 27000 x 3 bytes is more than one host buffer holds (2^31 - 1),
  // though each side is within bounds; the file declares it in a few bytes.
  WriteBytes(Path("huge.png"), WithPngSize(png, 27000, 27000));
  // A real ELF file starts with the byte 0x7F before these letters, so the loader does not take
  // this for a library.
  WriteBytes(Path("not-a-module.so"), {'E', 'L', 'F'});
  fs::create_directory(Path("folder.png"));

  // says is a fragment the message must contain, not the whole line, so the wording around it may
  // change.
  struct Case {
    const char* what;
    std::vector<std::string> words;  // after "resize"; ~ is the folder
    int exitCode;
    const char* says;
  };
  // The scale case passes option checking but fails on its result: 40 pixels at 90000 percent are
  // 36000, above 32767, while the height of 30 gives 27000 and would fit. Only the last three
  // rows, where the module is at fault, expect exit code 1.
  const std::vector<Case> cases = {
      {"missing input", {"~/none.png", "~/out.png", "--scale", "50"}, 2,
       "none.png: cannot read"},
      {"folder as input", {"~/folder.png", "~/out.png", "--scale", "50"}, 2,
       "folder.png: cannot read"},
      {"not an image", {"~/text.png", "~/out.png", "--scale", "50"}, 2,
       "text.png: not a PNG, JPEG, WebP, TIFF, HEIC, AVIF, JPEG XL, GIF, BMP, PPM or PAM"},
      {"truncated PNG", {"~/cut.png", "~/out.png", "--scale", "50"}, 2,
       "cut.png: corrupt or truncated PNG"},
      {"truncated JPEG", {"~/cut.jpg", "~/out.png", "--scale", "50"}, 2,
       "cut.jpg: corrupt or truncated JPEG"},
      {"width 0", {"~/good.png", "~/out.png", "--width", "0"}, 2, "width"},
      {"width above 32767", {"~/good.png", "~/out.png", "--width", "32768"}, 2,
       "width"},
      {"scale makes it too wide",
       {"~/good.png", "~/out.png", "--scale", "90000"}, 2, "32767"},
      {"too large for the module", {"~/huge.png", "~/out.png", "--scale", "50"},
       2, "huge.png: "},
      {"output folder missing", {"~/good.png", "~/none/out.png", "--scale", "50"},
       2, "none/out.png"},
      {"output folder is a file",
       {"~/good.png", "~/good.png/out.png", "--scale", "50"}, 2, "out.png"},
      {"unknown output format", {"~/good.png", "~/out.svg", "--scale", "50"}, 2,
       "out.svg"},
      {"palette into a JPEG",
       {"~/good.png", "~/out.jpg", "--scale", "50", "--palette"}, 2, "--palette"},
      {"quality out of range",
       {"~/good.png", "~/out.jpg", "--scale", "50", "--quality", "101"}, 2,
       "quality"},
      {"module missing",
       {"~/good.png", "~/out.png", "--scale", "50", "--module", "~/none.so"}, 1,
       "none.so"},
      {"module is no library",
       {"~/good.png", "~/out.png", "--scale", "50", "--module",
        "~/not-a-module.so"},
       1, "not-a-module.so"},
      {"module without PluginMain",
       {"~/good.png", "~/out.png", "--scale", "50", "--module",
        VELBROOK_NOT_A_MODULE},
       1, "PluginMain"},
  };
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written afresh for each row, so one that damages the file cannot make later rows fail too.
    WriteBytes(Path("out.png"), old);
    std::vector<std::string> words = {"resize"};
    for (std::string word : c.words) {
      // Only a leading ~/ is replaced, so ~/cut.png becomes the file's full path and words such as
      // --scale pass unchanged.
      if (word.rfind("~/", 0) == 0) word = Path(word.substr(2));
      words.push_back(word);
    }
    const Outcome outcome = Run(words);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    // Without this an empty message would satisfy the next check, where npos equals the wrapped
    // size() - 1.
    ASSERT_FALSE(outcome.err.empty());
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(ReadBytes(Path("out.png")), old);
    EXPECT_EQ(Others({"good.png", "cut.png", "cut.jpg", "text.png", "huge.png",
                      "not-a-module.so", "folder.png", "out.png"}),
              std::vector<std::string>{});
  }
}

}  // namespace
