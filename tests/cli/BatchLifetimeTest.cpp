// A batch's processes live and die together: however the batch ends while
// its files run (SIGKILL, SIGQUIT, SIGTERM), no file's process goes on
// without it and no output appears afterwards; and any -j runs the batch to
// its summary, whatever the open-file and process limits. The files' inputs are FIFOs,
// so each file's process waits, mid-image, until the test gives the rest;
// the rest is given after the batch has gone, so that a process that
// outlived it would go on to write its output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "CommandRunner.h"
#include "FormatFixtures.h"
#include "ImageFile.h"
#include "PngFormat.h"

using namespace velbrook::imageio;

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 4;

// The processes `pid` has started and not yet reaped.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  const std::string task = std::to_string(pid);
  std::ifstream file("/proc/" + task + "/task/" + task + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; file >> child;) children.push_back(child);
  return children;
}

// "gone", "zombie" (ended; its new parent has not reaped it) or "running".
std::string StateOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), {});
  const size_t name = stat.rfind(')');
  if (name == std::string::npos || name + 2 >= stat.size()) return "gone";
  return stat[name + 2] == 'Z' ? "zombie" : "running";
}

// Waits until every one of `pids` has ended; false after ten seconds.
bool AllEnded(const std::vector<pid_t>& pids) {
  for (int round = 0; round < 10000; ++round) {
    if (std::all_of(pids.begin(), pids.end(),
                    [](pid_t pid) { return StateOf(pid) != "running"; })) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A write into a FIFO whose readers are gone fails with EPIPE instead of
// ending the test.
class PipeSignalIgnored {
 public:
  PipeSignalIgnored() : previous_(signal(SIGPIPE, SIG_IGN)) {}
  ~PipeSignalIgnored() { signal(SIGPIPE, previous_); }
  PipeSignalIgnored(const PipeSignalIgnored&) = delete;
  PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

 private:
  sighandler_t previous_;
};

class BatchLifetime : public CommandTest {};

TEST_F(BatchLifetime, NoFileOutlivesTheBatchHoweverItEnds) {
  const Bytes image = EncodeImage(GradientImage(60, 40), ImageFormat::kPpm, "x");
  const PipeSignalIgnored ignored;
  struct Case {
    int signal;
    int exitCode;         // -1: ended by the signal itself
    const char* summary;  // its last line, when it has one
  };
  const Case cases[] = {
      {SIGKILL, -1, ""},
      {SIGQUIT, -1, ""},  // no handler: the default action, a core dump
      {SIGTERM, 143, "velbrook resize: interrupted by SIGTERM; 0 of 4 files written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sigabbrev_np(c.signal));
    fs::remove_all(Path("out"));
    std::vector<std::string> words = {"resize", "-j", std::to_string(kFiles), "-o",
                                      Path("out") + "/", "--scale", "50"};
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = Path("in" + std::to_string(i) + ".ppm");
      fs::remove(name);
      ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
      words.push_back(name);
    }
    RunningVelbrook run(words, "/dev/null", "", {{RLIMIT_CORE, 0}});
    // Each FIFO opens for writing once its file's process reads it; half
    // the image goes in, and the process waits for the rest.
    std::vector<int> writers;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = Path("in" + std::to_string(i) + ".ppm");
      int writer = -1;
      ASSERT_TRUE(run.WaitFor([&] {
        writer = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
      }));
      ASSERT_EQ(write(writer, image.data(), image.size() / 2),
                static_cast<ssize_t>(image.size() / 2));
      writers.push_back(writer);
    }
    const std::vector<pid_t> files = ChildrenOf(run.pid());
    ASSERT_EQ(files.size(), static_cast<size_t>(kFiles));

    kill(run.pid(), c.signal);
    const Outcome outcome = run.Finish();
    if (c.exitCode < 0) {
      EXPECT_EQ(outcome.signal, c.signal) << outcome.err;
    } else {
      EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
      EXPECT_EQ(outcome.err, c.summary);
      // A batch that ends of its own accord has reaped every file.
      for (const pid_t file : files) EXPECT_EQ(StateOf(file), "gone") << file;
    }
    // The rest of each image, for any process still reading.
    for (const int writer : writers) {
      (void)!write(writer, image.data() + image.size() / 2, image.size() - image.size() / 2);
      close(writer);
    }
    EXPECT_TRUE(AllEnded(files));
    ASSERT_TRUE(fs::is_directory(Path("out")));
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator()), 0);
    EXPECT_EQ(Others({"in0.ppm", "in1.ppm", "in2.ppm", "in3.ppm", "out"}),
              std::vector<std::string>{});
  }
}

TEST_F(BatchLifetime, AnyJobsRunsTheBatchWithinTheOpenFileLimit) {
  constexpr int kMany = 24;
  std::vector<std::string> words = {"resize", "-j", "1024", "-o", Path("out") + "/",
                                    "--scale", "50"};
  for (int i = 0; i < kMany; ++i) {
    const std::string name = Path("in" + std::to_string(i) + ".png");
    WriteBytes(name, EncodePng(PatternImage(20 + i, 10), name));
    words.push_back(name);
  }
  // Far fewer descriptors than -j asks pipes for: the batch runs as many
  // at once as fit, and every file.
  const Outcome outcome = RunVelbrook(words, "/dev/null", "", {{RLIMIT_NOFILE, 16}});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "velbrook resize: 24 of 24 files written\n");
  for (int i = 0; i < kMany; ++i) {
    const std::string name = "out/in" + std::to_string(i) + ".png";
    EXPECT_EQ(DecodePng(ReadBytes(Path(name)), name).width, (20 + i + 1) / 2) << name;
  }
}

// RLIMIT_NPROC counts every process and thread of the user, so the test
// runs the batch as a user of its own that has no other: only root can.
TEST_F(BatchLifetime, AnyJobsRunsTheBatchWithinTheProcessLimit) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the batch as a user of its own";
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer's runtime adds threads to every process, and the limit "
                  "counts them";
#endif
  constexpr uid_t kLoneUser = 54321;
  constexpr int kMany = 12;
  fs::permissions(folder_, fs::perms::all);
  std::vector<std::string> words = {VELBROOK_PROGRAM, "resize", "-j", "1024", "-o",
                                    Path("out") + "/", "--scale", "50"};
  for (int i = 0; i < kMany; ++i) {
    const std::string name = Path("in" + std::to_string(i) + ".png");
    WriteBytes(name, EncodePng(PatternImage(20 + i, 10), name));
    words.push_back(name);
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string errors = Path("errors.txt");
  const pid_t pid = fork();
  if (pid == 0) {
    // Ten: the batch and three files of three (each file's process and its
    // two render workers); -j asks for far more.
    const rlimit tasks{10, 10};
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (err < 0 || dup2(err, 2) < 0 || setgid(kLoneUser) != 0 || setuid(kLoneUser) != 0 ||
        setrlimit(RLIMIT_NPROC, &tasks) != 0) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::ifstream file(errors);
  const std::string said((std::istreambuf_iterator<char>(file)), {});
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
  EXPECT_EQ(said, "velbrook resize: 12 of 12 files written\n");
  for (int i = 0; i < kMany; ++i) {
    const std::string name = "out/in" + std::to_string(i) + ".png";
    EXPECT_EQ(DecodePng(ReadBytes(Path(name)), name).width, (20 + i + 1) / 2) << name;
  }
}

}  // namespace
