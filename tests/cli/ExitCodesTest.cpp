// What each kind of failure exits with, for both commands: 2 for the
// user's arguments and input files (unreadable, unrecognised, unsupported,
// damaged) and the output's name or folder; 1 for a failure while running,
// a full disk among them, which leaves an old output as it was. Messages
// show file names and bytes from files with what is not printable escaped,
// and a JPEG that lacks only its end marker is read with one warning.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "CommandRunner.h"
#include "FormatFixtures.h"
#include "ImageFile.h"
#include "JpegFormat.h"

using namespace velbrook::imageio;

namespace {

namespace fs = std::filesystem;

// The program's exit code run with `words` and the standard streams in
// `closed` closed, as `2>&-` leaves them; -1 when a signal ended it.
int ExitCodeWithStreamsClosed(const std::vector<std::string>& words,
                              const std::vector<int>& closed) {
  const std::string program = VELBROOK_PROGRAM;
  std::vector<std::string> all = {program};
  all.insert(all.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : all) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (const int stream : closed) close(stream);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Escape sequences a hostile name or file could send to the terminal: a
// colour change and a window title ending in BEL.
const std::string kColour = "\x1b[31m";
const std::string kTitle = "\x1b]0;owned\x07";

class ExitCodes : public CommandTest {
 protected:
  std::vector<std::string> Words(const std::string& command, const std::string& in,
                                 const std::string& out, int width = 20,
                                 int height = 15) const {
    return {command, in, out, "--width", std::to_string(width), "--height",
            std::to_string(height)};
  }
};

TEST_F(ExitCodes, EachFailureHasItsClass) {
  const Bytes jpeg = EncodeJpeg(PatternImage(40, 30), 90, "x");
  Bytes lossless = jpeg;  // the frame marker of the lossless process, 0xFFC3
  for (size_t at = 2; at + 1 < lossless.size(); ++at) {
    if (lossless[at] == 0xFF && lossless[at + 1] == 0xC0) {
      lossless[at + 1] = 0xC3;
      break;
    }
  }
  WriteBytes(Path("good.ppm"), EncodeImage(PatternImage(40, 30), ImageFormat::kPpm, "x"));
  WriteBytes(Path("lossless.jpg"), lossless);
  WriteBytes(Path("cut.jpg"), Bytes(jpeg.begin(), jpeg.begin() + 300));
  WriteBytes(Path("text.png"), {'h', 'i', '\n'});
  const std::string tuple = "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE " + kTitle +
                            "\nENDHDR\n\1\2\3";
  WriteBytes(Path("odd.pam"), Bytes(tuple.begin(), tuple.end()));

  struct Case {
    const char* what;
    std::string in;
    std::string out;
    int exitCode;
    std::string says;
    std::vector<std::string> options = {};
  };
  const std::vector<Case> cases = {
      {"missing input", Path("none.png"), Path("out.png"), 2, "none.png: cannot read"},
      {"name with escapes", Path("a" + kColour + "b.png"), Path("out.png"), 2,
       "a\\x1b[31mb.png: cannot read"},
      {"not an image", Path("text.png"), Path("out.png"), 2, "not a PNG, JPEG, WebP, TIFF, HEIC, AVIF, JPEG XL, GIF, BMP, PPM or PAM"},
      {"lossless JPEG", Path("lossless.jpg"), Path("out.png"), 2, "unsupported kind of JPEG"},
      {"damaged JPEG", Path("cut.jpg"), Path("out.png"), 2, "corrupt or truncated JPEG"},
      {"PAM tuple type with escapes", Path("odd.pam"), Path("out.png"), 2,
       "TUPLTYPE \\x1b]0;owned\\x07;"},
      {"output folder missing", Path("good.ppm"), Path("none/out.png"), 2,
       "none/out.png: cannot create the output file"},
      {"no space left", Path("good.ppm"), "/dev/full", 1,
       "/dev/full: cannot write the output file (No space left on device)", {"--format", "ppm"}},
  };
  for (const char* command : {"resize", "resample"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.what);
      std::vector<std::string> words = Words(command, c.in, c.out);
      words.insert(words.end(), c.options.begin(), c.options.end());
      const Outcome outcome = Run(words);
      EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
      EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
      EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos) << outcome.err;
      EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
      EXPECT_FALSE(fs::exists(Path("out.png")));
    }
  }
}

// An Exif block whose only tag, Orientation, has no value (a count of 0).
Bytes ExifWithEmptyOrientation() {
  return {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,  // headers, IFD0 at 8
          1,   0,   0x12, 1, 3, 0,  0,   0,   0,  0, 0, 0, 0, 0,  // Orientation, SHORT, count 0
          0,   0,   0,    0};                                     // no further IFD
}

// Each kind exits with its one code whatever the format: 2 for a damaged
// input, an unreadable Exif orientation and an input over --limit-pixels, 1
// for an output that cannot be written; the line names the file and quotes
// no library's exception.
TEST_F(ExitCodes, EveryFormatsKindsExitAlike) {
  const Image image = PatternImage(40, 30);
  struct Format {
    const char* name;  // as --format takes it, and the extension
    const char* says;  // the format as messages name it
  };
  const Format formats[] = {{"png", "PNG"}, {"jpeg", "JPEG"}, {"webp", "WebP"},
                            {"tiff", "TIFF"}, {"ppm", "PPM"}, {"pam", "PAM"}};
  struct Case {
    std::string what;
    std::string in;
    std::string out;
    int exitCode;
    std::string says;
    std::vector<std::string> options = {};
  };
  std::vector<Case> cases;
  for (const Format& format : formats) {
    const Bytes whole = EncodeImage(image, *ParseImageFormat(format.name), "x");
    const std::string good = Path(std::string("good.") + format.name);
    const std::string cut = Path(std::string("cut.") + format.name);
    WriteBytes(good, whole);
    // What follows the header is cut short.
    WriteBytes(cut, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(
                                                            whole.size() * 2 / 3)));
    cases.push_back({std::string("damaged ") + format.says, cut, Path("out.png"), 2,
                     cut + ": corrupt or truncated " + format.says + " file"});
    cases.push_back({std::string(format.says) + " over --limit-pixels", good, Path("out.png"), 2,
                     good + ": the image is 40 x 30 pixels, more than --limit-pixels allows",
                     {"--limit-pixels", "1000"}});
    cases.push_back({std::string(format.says) + " output failing", good, "/dev/full", 1,
                     "/dev/full: cannot write the output file (No space left on device)",
                     {"--format", format.name}});
  }
  const Bytes jpeg = EncodeImage(image, ImageFormat::kJpeg, "x");
  WriteBytes(Path("no-orientation.jpg"), InsertMarker(jpeg, 0xE1, ExifWithEmptyOrientation()));
  cases.push_back({"JPEG with an Exif orientation of no value", Path("no-orientation.jpg"),
                   Path("out.png"), 2,
                   Path("no-orientation.jpg") +
                       ": corrupt or truncated JPEG file (its Exif Orientation tag holds no "
                       "value)"});
  for (const char* command : {"resize", "resample"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.what);
      std::vector<std::string> words = Words(command, c.in, c.out);
      words.insert(words.end(), c.options.begin(), c.options.end());
      const Outcome outcome = Run(words);
      EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
      EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
      EXPECT_EQ(outcome.err.find("vector::"), std::string::npos) << outcome.err;
      EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
      EXPECT_FALSE(fs::exists(Path("out.png")));
    }
  }
}

// A file system of 256 KiB holding an old output: the new one (1.4 MB) does
// not fit.
class FullDisk : public ExitCodes {
 protected:
  void SetUp() override {
    ExitCodes::SetUp();
    fs::create_directory(Path("disk"));
    mounted_ = mount("velbrook-test", Path("disk").c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  void TearDown() override {
    if (mounted_) umount(Path("disk").c_str());
    ExitCodes::TearDown();
  }
  bool mounted_ = false;
};

TEST_F(FullDisk, ExitsOneAndKeepsTheOldOutput) {
  if (!mounted_) GTEST_SKIP() << "cannot mount a small file system here";
  WriteBytes(Path("in.ppm"), EncodeImage(GradientImage(400, 300), ImageFormat::kPpm, "x"));
  const Bytes old = {'o', 'l', 'd'};
  for (const char* command : {"resize", "resample"}) {
    SCOPED_TRACE(command);
    WriteBytes(Path("disk/out.ppm"), old);
    const Outcome outcome = Run(Words(command, Path("in.ppm"), Path("disk/out.ppm"), 800, 600));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_NE(outcome.err.find("out.ppm: cannot write the output file (No space left on device)"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(ReadBytes(Path("disk/out.ppm")), old);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(Path("disk"))) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"out.ppm"});
  }
}

TEST_F(ExitCodes, JpegWithoutItsEndMarkerIsReadWithOneWarning) {
  const Bytes jpeg = EncodeJpeg(PatternImage(40, 30), 90, "x");
  WriteBytes(Path("whole.jpg"), jpeg);
  WriteBytes(Path("no-end.jpg"), Bytes(jpeg.begin(), jpeg.end() - 2));
  for (const char* command : {"resize", "resample"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(Run(Words(command, Path("whole.jpg"), Path("whole.ppm"))).exitCode, 0);
    const Outcome outcome = Run(Words(command, Path("no-end.jpg"), Path("no-end.ppm")));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, std::string("velbrook ") + command + ": warning: " +
                               Path("no-end.jpg") +
                               ": the JPEG file lacks its end marker; its image data is complete\n");
    EXPECT_EQ(ReadBytes(Path("no-end.ppm")), ReadBytes(Path("whole.ppm")));
  }
}

// Closed standard streams (`2>&-`, `<&- >&-`) are no file of the input's
// or the output's: an AVIF or JPEG XL input, whose decoder works with
// standard error pointed away, is read all the same, and the image written
// is the one a run with the streams open writes.
TEST_F(ExitCodes, ClosedStandardStreamsChangeNoFile) {
  const Image image = PatternImage(40, 30);
  const std::vector<std::vector<int>> closings = {{STDERR_FILENO},
                                                  {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}};
  for (const char* format : {"png", "avif", "jxl"}) {
    const std::string in = Path(std::string("in.") + format);
    WriteBytes(in, EncodeImage(image, *ParseImageFormat(format), "x"));
    for (const char* command : {"resize", "resample"}) {
      const Outcome open = Run(Words(command, in, Path("open.ppm")));
      ASSERT_EQ(open.exitCode, 0) << format << " " << command << ": " << open.err;
      for (const std::vector<int>& closed : closings) {
        SCOPED_TRACE(std::string(format) + " " + command + ", streams closed: " +
                     std::to_string(closed.size()));
        fs::remove(Path("closed.ppm"));
        EXPECT_EQ(ExitCodeWithStreamsClosed(Words(command, in, Path("closed.ppm")), closed), 0);
        ASSERT_TRUE(fs::exists(Path("closed.ppm")));
        EXPECT_EQ(ReadBytes(Path("closed.ppm")), ReadBytes(Path("open.ppm")));
      }
    }
  }
}

}  // namespace
