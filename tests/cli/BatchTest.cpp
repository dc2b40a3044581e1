// Many files in one call, and pipes: a batch writes every file it can,
// names each one it cannot in one line, and ends with a summary and exit
// code 1; "-" reads standard input and writes standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CommandRunner.h"
#include "FormatFixtures.h"
#include "ImageFile.h"
#include "JpegFormat.h"
#include "PngFormat.h"
#include "PnmFormat.h"

using namespace velbrook::imageio;

namespace {

namespace fs = std::filesystem;

// The newline that ends the text adds no empty last entry, so the size of the result is the number
// of lines printed. Blank lines inside the text are kept as empty strings.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The names that WriteInputs returns are bare, so a test either wraps them in Path() or runs the
// program from the test's folder. broken.png is written too but is not among them; a test that
// wants it has to name it.
class Batch : public CommandTest {
 protected:
  // in1.png .. inN.png of width 20 + i and height 10, and broken.png.
  std::vector<std::string> WriteInputs(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
      const std::string name = "in" + std::to_string(i) + ".png";
      WriteBytes(Path(name), EncodePng(PatternImage(20 + i, 10), name));
      names.push_back(name);
    }
    // The eight-byte PNG signature, then only two of the four bytes of the first chunk's length: a
    // PNG by its opening, but cut off before any header can be read.
    WriteBytes(Path("broken.png"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    return names;
  }

  Image ReadPng(const std::string& name) { return DecodePng(ReadBytes(Path(name)), name); }
};

TEST_F(Batch, OneBrokenFileFailsAloneAndTheOthersAreWritten) {
  const std::vector<std::string> names = WriteInputs(4);
  // One job handles the files one after another, three let them overlap; the messages and the
  // files written must be the same.
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(Path("out"));
    fs::create_directory(Path("out"));
    std::vector<std::string> words = {"resize", "-j", jobs, "-o", Path("out"), "--scale", "200"};
    // The broken file stands in the middle, so files both before and after it have to survive its
    // failure. Its explicit std::string gives the braced list a single element type, without which
    // the loop would not compile.
    for (const std::string& name : {names[0], names[1], std::string("broken.png"), names[2],
                                    names[3]}) {
      words.push_back(Path(name));
    }
    const Outcome outcome = Run(words);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    const std::vector<std::string> lines = Lines(outcome.err);
    // ASSERT, not EXPECT, because the next checks index both lines.
    ASSERT_EQ(lines.size(), 2u) << outcome.err;
    // rfind with position 0 matches only at the start, so this is a prefix test; the reason that
    // follows the file name is left open.
    EXPECT_EQ(lines[0].rfind("velbrook resize: " + Path("broken.png") + ": ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "velbrook resize: 4 of 5 files written, 1 failed");
    for (int i = 1; i <= 4; ++i) {
      const Image result = ReadPng("out/in" + std::to_string(i) + ".png");
      // in1.png is 21 by 10, so at 200 percent it comes out 42 by 20. Each width differs, so
      // outputs swapped between files would show.
      EXPECT_EQ(result.width, 2 * (20 + i));
      EXPECT_EQ(result.height, 20);
    }
    EXPECT_FALSE(fs::exists(Path("out/broken.png")));
    // Counting the entries also catches anything left in the folder beside the four images.
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()), 4);
  }
}

TEST_F(Batch, PatternsAndInputListsNameTheOutputs) {
  const std::vector<std::string> names = WriteInputs(3);
  // The empty line between the first two names must be skipped: the list rows below expect three
  // outputs. The temporary stream closes at the end of this statement, so the list is complete on
  // disk before a run reads it.
  std::ofstream(Path("list.txt")) << Path(names[0]) << "\n\n" << Path(names[1]) << "\n"
                                  << Path(names[2]) << "\n";
  fs::create_directory(Path("small"));
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::string input;  // standard input
    std::vector<std::string> outputs;
  };
  // %s becomes the input's name without folder or extension: in1.png with %s_small.png gives
  // in1_small.png. The three rows that write into small/ use different extensions, so a file left
  // by one row cannot pass for another's output.
  const std::vector<Case> cases = {
      {"beside each input",
       {"resize", Path(names[0]), Path(names[1]), "-o", "%s_small.png", "-s", "x5"},
       "/dev/null",
       {"in1_small.png", "in2_small.png"}},
      {"a folder made for them", {"resize", Path(names[1]), Path(names[2]), "-o",
                                   Path("new/folder/"), "-s", "x5"},
       "/dev/null",
       {"new/folder/in2.png", "new/folder/in3.png"}},
      {"in a folder, another format",
       {"resample", Path(names[0]), Path(names[2]), "-o", Path("small/%s.ppm"), "-s", "x5"},
       "/dev/null",
       {"small/in1.ppm", "small/in3.ppm"}},
      {"list from a file",
       {"resize", "--from-file", Path("list.txt"), "--output", Path("small") + "/", "-s", "x5"},
       "/dev/null",
       {"small/in1.png", "small/in2.png", "small/in3.png"}},
      {"list from standard input",
       {"resize", "--from-file", "-", "-o", Path("small"), "-s", "x5", "--format", "jpeg"},
       Path("list.txt"),
       {"small/in1.jpg", "small/in2.jpg", "small/in3.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = RunVelbrook(c.words, c.input);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    // Only the last line is compared. words[0] is the command, which heads the summary, so a row
    // must begin with it; two outputs give "2 of 2 files written".
    EXPECT_EQ(Lines(outcome.err).back(), "velbrook " + c.words[0] + ": " +
                                             std::to_string(c.outputs.size()) + " of " +
                                             std::to_string(c.outputs.size()) + " files written");
    for (const std::string& output : c.outputs) {
      const std::vector<uint8_t> bytes = ReadBytes(Path(output));
      ASSERT_FALSE(bytes.empty()) << output;
      // The bytes must be of the format that the name promises, so a PNG input copied unchanged to
      // in1.jpg would fail.
      EXPECT_EQ(FormatFromExtension(output), FormatFromContents(bytes)) << output;
    }
  }
}

TEST_F(Batch, PipesCarryTheImageInAndOut) {
  const Image source = PatternImage(40, 30);
  WriteBytes(Path("in.png"), EncodePng(source, "in.png"));
  struct Case {
    std::vector<std::string> words;
    std::string input;   // standard input
    const char* output;  // empty: the image comes on standard output
  };
  const std::vector<Case> cases = {
      {{"resize", "-", "-", "--scale", "50", "--format", "jpeg"}, Path("in.png"), ""},
      {{"resample", "-", "-", "--scale", "50", "--format", "ppm"}, Path("in.png"), ""},
      {{"resize", "-", Path("out.png"), "--scale", "50"}, Path("in.png"), "out.png"},
      {{"resize", Path("in.png"), "-", "--scale", "50", "--format", "png"}, "/dev/null", ""},
  };
  for (const Case& c : cases) {
    // The trace takes the first three words as command, input and output, so each row keeps its
    // options after them.
    SCOPED_TRACE(c.words[0] + " " + c.words[1] + " " + c.words[2]);
    // This also clears the file written by the out.png row before the check after the loop, which
    // allows nothing but in.png. That row therefore cannot be the last one.
    fs::remove(Path("out.png"));
    const Outcome outcome = RunVelbrook(c.words, c.input);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::vector<uint8_t> bytes =
        *c.output ? ReadBytes(Path(c.output))
                  : std::vector<uint8_t>(outcome.out.begin(), outcome.out.end());
    const std::optional<ImageFormat> format = FormatFromContents(bytes);
    ASSERT_TRUE(format);
    // The decoder follows the format found in the bytes; anything that is neither JPEG nor PNG
    // goes to the PNM decoder, which serves the ppm row.
    const Image result = *format == ImageFormat::kJpeg ? DecodeJpeg(bytes, "out")
                         : *format == ImageFormat::kPng ? DecodePng(bytes, "out")
                                                        : DecodePnm(bytes, "out");
    EXPECT_EQ(result.width, 20);
    EXPECT_EQ(result.height, 15);
  }
  EXPECT_EQ(Others({"in.png"}), std::vector<std::string>{});
}

}  // namespace

namespace {

// Names are compared by the files they lead to: two names of one output,
// or an output that is another input, are refused before anything runs
// (exit 2, one line, nothing written); names that only look alike are not.
// A pattern's missing folder is made.
TEST_F(Batch, OutputsAreTheFilesTheirNamesLeadTo) {
  for (const char* name : {"a.png", "b.png", "c.png", "a_t.png", "d/a.png", "afile"}) {
    fs::create_directories(Path(fs::path(name).parent_path().string()));
    WriteBytes(Path(name), EncodePng(PatternImage(8, 6), name));
  }
  fs::create_directories(Path("d/e"));
  fs::create_directory_symlink(".", Path("here"));
  fs::create_directory_symlink("d/e", Path("deep"));  // deep/.. is d, not .
  fs::create_symlink("b_t.png", Path("c_t.png"));     // dangling: c's output is b's
  // Directory order is not fixed, so the names are sorted to make two listings comparable.
  const auto left = [this] {
    std::vector<std::string> names = Others({});
    std::sort(names.begin(), names.end());
    return names;
  };
  // Taken once all files and links exist; every refused run must leave this same list.
  const std::vector<std::string> setup = left();
  struct Refused {
    const char* what;
    std::vector<std::string> files;
    const char* output;
    const char* says;
  };
  // In the link rows the names differ as text but meet on disk: here/a.png with %s_u.png gives
  // here/a_u.png, which is a_u.png. In the last row the two outputs differ, so only afile, a plain
  // file where a folder is needed, can cause the refusal.
  const std::vector<Refused> refused = {
      {"by $PWD", {"a.png", Path("a.png")}, "%s_u.png", "would both be written"},
      {"by a link to the folder", {"a.png", "here/a.png"}, "%s_u.png", "would both be written"},
      {"by .. after a link", {"d/a.png", "deep/../a.png"}, "%s_u.png", "would both be written"},
      {"into a folder, by a link", {"a.png", "here/a.png"}, "out/", "would both be written"},
      {"by an existing link to the other", {"b.png", "c.png"}, "%s_t.png", "would both be written"},
      {"an output that is an input", {"a.png", "a_t.png"}, "%s_t.png", "another input"},
      {"an output that is an input, by a link", {"here/a.png", "a_t.png"}, "%s_t.png",
       "another input"},
      {"a pattern's folder that is a file", {"a.png", "b.png"}, "afile/%s.png", "afile"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> words = {"resize", "--scale", "50", "-o", c.output};
    words.insert(words.end(), c.files.begin(), c.files.end());
    const Outcome outcome = RunVelbrook(words, "/dev/null", Path(""));
    EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
    // The first newline is also the last character, so there is exactly one line. Empty output
    // would pass here, since npos equals size() - 1 when the size is 0, but the next check rejects
    // it.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    EXPECT_EQ(left(), setup);
    // The place where the rows with d/a.png would write, beside that input.
    EXPECT_FALSE(fs::exists(Path("d/a_u.png")));
  }

  struct Written {
    const char* what;
    std::vector<std::string> files;
    const char* output;
    std::vector<std::string> outputs;
  };
  // The accepted counterparts: deep/../a.png is d/a.png, so its output is d/a_v.png and does not
  // meet a_v.png, though shortening the path as text would make them one. In the last row the file
  // names are equal and only the folders differ.
  const std::vector<Written> written = {
      {"names alike, files apart", {"a.png", "deep/../a.png"}, "%s_v.png",
       {"a_v.png", "d/a_v.png"}},
      {"a pattern's missing folder", {"a.png", "b.png"}, "new/sub/%s.png",
       {"new/sub/a.png", "new/sub/b.png"}},
      {"a folder per input", {"a.png", "b.png"}, "per/%s/small.png",
       {"per/a/small.png", "per/b/small.png"}},
  };
  for (const Written& c : written) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> words = {"resize", "--scale", "50", "-o", c.output};
    words.insert(words.end(), c.files.begin(), c.files.end());
    const Outcome outcome = RunVelbrook(words, "/dev/null", Path(""));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    for (const std::string& name : c.outputs) {
      // Every input is 8 wide, so half is 4.
      EXPECT_EQ(DecodePng(ReadBytes(Path(name)), name).width, 4) << name;
    }
  }
  // A bare pattern writes beside each input and makes no folder, not even
  // for an input whose folder is not there.
  const Outcome missing = RunVelbrook(
      {"resize", "--scale", "50", "-o", "%s_w.png", "a.png", "none/a.png"}, "/dev/null", Path(""));
  // Exit code 1, not 2: an input that is not there fails alone while the batch runs, and a.png is
  // still written.
  EXPECT_EQ(missing.exitCode, 1) << missing.err;
  EXPECT_TRUE(fs::exists(Path("a_w.png")));
  EXPECT_FALSE(fs::exists(Path("none")));
}

}  // namespace
