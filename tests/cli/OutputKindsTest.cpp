// What each kind of OUT becomes: a new name or a plain file is replaced
// whole (keeping an old file's mode, owner and group), a symlink's target is
// replaced and the link kept, and a hard-linked file, a FIFO, a character
// device, standard output and a descriptor's name (/dev/stdout,
// /proc/self/fd/N) are written in place. Every kind receives the
// same bytes and no temporary file is left beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "CommandRunner.h"
#include "FormatFixtures.h"
#include "ImageFile.h"
#include "PngFormat.h"

using namespace velbrook::imageio;

namespace {

namespace fs = std::filesystem;

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

class OutputKinds : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    WriteBytes(Path("in.ppm"), EncodeImage(PatternImage(40, 30), ImageFormat::kPpm, "x"));
  }

  Outcome Resample(const std::string& out) const {
    return Run({"resample", Path("in.ppm"), out, "--width", "20", "--height", "15",
                "--format", "png"});
  }
};

TEST_F(OutputKinds, EachKindGetsTheWholeImageAndKeepsWhatItIs) {
  ASSERT_EQ(Resample(Path("ref.png")).exitCode, 0);
  const Bytes expected = ReadBytes(Path("ref.png"));
  const Image decoded = DecodePng(expected, "ref.png");
  ASSERT_EQ(decoded.width, 20);
  ASSERT_EQ(decoded.height, 15);

  const std::string longName = std::string(251, 'n') + ".png";  // 255 bytes
  const Bytes old = {'o', 'l', 'd'};
  const bool root = geteuid() == 0;
  int fifoReader = -1;
  struct Case {
    const char* what;
    std::string out;  // OUT as given
    std::function<void()> make;
    std::function<void()> check;  // what must hold besides the bytes
    std::string written;          // where the bytes must be
  };
  const std::vector<Case> cases = {
      {"new name", "new.png", [] {}, [] {}, "new.png"},
      {"new name of 255 bytes", longName, [] {}, [] {}, longName},
      {"existing file: mode, owner and group kept",
       "plain.png",
       [&] {
         WriteBytes(Path("plain.png"), old);
         ASSERT_EQ(chmod(Path("plain.png").c_str(), 0640), 0);
         if (root) {
           ASSERT_EQ(chown(Path("plain.png").c_str(), 1234, 5678), 0);
         }
       },
       [&] {
         const struct stat status = StatusOf(Path("plain.png"));
         EXPECT_EQ(status.st_mode & 07777, 0640u);
         if (root) {
           EXPECT_EQ(status.st_uid, 1234u);
           EXPECT_EQ(status.st_gid, 5678u);
         }
       },
       "plain.png"},
      {"symlink to a file",
       "link.png",
       [&] {
         WriteBytes(Path("target.png"), old);
         fs::create_symlink("target.png", Path("link.png"));
       },
       [&] { EXPECT_EQ(fs::read_symlink(Path("link.png")), "target.png"); },
       "target.png"},
      {"dangling symlink creates its target",
       "dangling.png",
       [&] {
         fs::create_directory(Path("sub"));
         fs::create_symlink("sub/made.png", Path("dangling.png"));
       },
       [&] { EXPECT_TRUE(fs::is_symlink(Path("dangling.png"))); },
       "sub/made.png"},
      {"hard link: both names see the new bytes",
       "first.png",
       [&] {
         WriteBytes(Path("first.png"), Bytes(5000, 'x'));  // longer than the image
         fs::create_hard_link(Path("first.png"), Path("second.png"));
       },
       [&] {
         EXPECT_EQ(StatusOf(Path("first.png")).st_ino, StatusOf(Path("second.png")).st_ino);
         EXPECT_EQ(ReadBytes(Path("second.png")), expected);
       },
       "first.png"},
      {"FIFO stays a FIFO",
       "pipe.png",
       [&] {
         ASSERT_EQ(mkfifo(Path("pipe.png").c_str(), 0600), 0);
         // Held open for reading (and writing, so opening never waits), with
         // room for the whole image.
         fifoReader = open(Path("pipe.png").c_str(), O_RDWR | O_NONBLOCK);
         ASSERT_GE(fifoReader, 0);
         ASSERT_GE(fcntl(fifoReader, F_SETPIPE_SZ, 1 << 20), 1 << 16);
       },
       [&] {
         EXPECT_TRUE(S_ISFIFO(StatusOf(Path("pipe.png")).st_mode));
         Bytes got(1 << 20);
         const ssize_t count = read(fifoReader, got.data(), got.size());
         close(fifoReader);
         got.resize(count > 0 ? static_cast<size_t>(count) : 0);
         EXPECT_EQ(got, expected);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const Outcome outcome = Resample(Path(c.out));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    if (!c.written.empty()) {
      EXPECT_EQ(ReadBytes(Path(c.written)), expected);
    }
    c.check();
    for (const std::string& name : Others({"in.ppm", "ref.png"})) {
      EXPECT_EQ(name.find(".velbrook"), std::string::npos) << name;
    }
  }
}

TEST_F(OutputKinds, CharacterDeviceAndStandardOutputAreWrittenInPlace) {
  ASSERT_EQ(Resample(Path("ref.png")).exitCode, 0);
  const Bytes expected = ReadBytes(Path("ref.png"));

  const Outcome piped = Resample("-");
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), expected);

  // A descriptor's own name (as /dev/stdout is one), here of a pipe the
  // program inherits: its link reads "pipe:[...]", which is no file name.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_GE(fcntl(ends[0], F_SETPIPE_SZ, 1 << 20), 1 << 16);
  const Outcome named = RunVelbrook({"resample", Path("in.ppm"),
                                     "/proc/self/fd/" + std::to_string(ends[1]), "--width",
                                     "20", "--height", "15", "--format", "png"},
                                    "/dev/null", folder_.string());
  close(ends[1]);
  ASSERT_EQ(named.exitCode, 0) << named.err;
  Bytes got(1 << 20);
  const ssize_t count = read(ends[0], got.data(), got.size());
  close(ends[0]);
  got.resize(count > 0 ? static_cast<size_t>(count) : 0);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(Others({"in.ppm", "ref.png"}), std::vector<std::string>{});

  // A node like /dev/null, made here: renaming over it would leave a plain
  // file in its place.
  if (mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "mknod refused: " << std::strerror(errno);
  }
  const Outcome outcome = Resample(Path("null"));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const struct stat status = StatusOf(Path("null"));
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  EXPECT_EQ(status.st_rdev, makedev(1, 3));
  EXPECT_EQ(Others({"in.ppm", "ref.png", "null"}), std::vector<std::string>{});
}

}  // namespace
