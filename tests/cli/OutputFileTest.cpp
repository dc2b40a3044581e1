// OutputFile itself, for what the whole program cannot be held still for:
// a signal between two writes of a replacement, or just before its commit,
// discards it and leaves the old file; a process killed with SIGKILL in the
// middle of writing leaves no temporary file, since it never had a name.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "CommandRunner.h"
#include "Interrupt.h"
#include "OutputFile.h"

using namespace velbrook::cli;
using namespace velbrook::imageio;

namespace {

class OutputFileTest : public CommandTest {
 protected:
  const std::vector<uint8_t> old_ = {'o', 'l', 'd'};
  const std::vector<uint8_t> chunk_ = std::vector<uint8_t>(100000, 'n');
};

TEST_F(OutputFileTest, ASignalDiscardsTheReplacement) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool atCommit : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + (atCommit ? " at commit" : " between writes"));
      WriteBytes(Path("out.png"), old_);
      const InterruptWatch watch;
      try {
        OutputFile file(Path("out.png"), InterruptWatch::Token());
        file.Write(chunk_.data(), chunk_.size());
        raise(signal);  // handled before raise returns
        if (atCommit) {
          file.Commit();
        } else {
          file.Write(chunk_.data(), chunk_.size());
        }
        ADD_FAILURE() << "not interrupted";
      } catch (const Interrupted& interrupted) {
        EXPECT_EQ(interrupted.signal, signal);
        EXPECT_EQ(std::string(interrupted.what()),
                  "interrupted by " + SignalName(signal) + "; nothing written");
      }
      EXPECT_EQ(ReadBytes(Path("out.png")), old_);
      EXPECT_EQ(Others({"out.png"}), std::vector<std::string>{});
    }
  }
}

TEST_F(OutputFileTest, SigkillWhileWritingLeavesNothingBehind) {
  WriteBytes(Path("out.png"), old_);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    OutputFile file(Path("out.png"));
    file.Write(chunk_.data(), chunk_.size());
    (void)!write(ready[1], "w", 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  bool unnamed = false;
  for (const std::string& file : OpenFiles(child)) {
    unnamed = unnamed || (file.rfind(folder_.string(), 0) == 0 &&
                          file.find(" (deleted)") != std::string::npos);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  if (!unnamed) GTEST_SKIP() << "no unnamed temporary files (O_TMPFILE) here";
  EXPECT_EQ(ReadBytes(Path("out.png")), old_);
  EXPECT_EQ(Others({"out.png"}), std::vector<std::string>{});
}

}  // namespace
