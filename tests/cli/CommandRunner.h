// Running the real velbrook program from a test, as a user's shell would:
// with its output in files, or with stdout and stderr on a pseudo-terminal
// (where the progress line appears) and a Ctrl-C sent when the output shows
// a chosen moment. Each test gets a fresh folder for its files.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct Outcome {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;     // the signal that ended it, else 0
  std::string out;
  std::string err;  // on a terminal: everything it printed
};

// A limit the program starts with, soft and hard, as `ulimit` sets it.
struct ResourceLimit {
  int resource;  // RLIMIT_NOFILE, RLIMIT_CORE...
  rlim_t value;
};

// Runs VELBROOK_PROGRAM with `words`, stdin from the file `input`, in the
// folder `directory` (empty: the test's own working folder), under
// `limits`.
Outcome RunVelbrook(const std::vector<std::string>& words,
                    const std::string& input = "/dev/null",
                    const std::string& directory = "",
                    const std::vector<ResourceLimit>& limits = {});

// VELBROOK_PROGRAM started as RunVelbrook starts it, for a test that acts
// while it runs. Destroying it before Finish kills the program.
class RunningVelbrook {
 public:
  explicit RunningVelbrook(const std::vector<std::string>& words,
                           const std::string& input = "/dev/null",
                           const std::string& directory = "",
                           const std::vector<ResourceLimit>& limits = {});
  ~RunningVelbrook();
  RunningVelbrook(const RunningVelbrook&) = delete;
  RunningVelbrook& operator=(const RunningVelbrook&) = delete;

  pid_t pid() const { return pid_; }
  // Asks `ready` every millisecond until it answers true (then true) or the
  // program has ended (then false).
  bool WaitFor(const std::function<bool()>& ready) const;
  // Waits for the end and collects what the program printed.
  Outcome Finish();

 private:
  pid_t pid_ = -1;
  std::filesystem::path outPath_;
  std::filesystem::path errPath_;
};

// Stops a running program (SIGSTOP, waited for) while it lives and lets it
// go on (SIGCONT) at the end, so that a test can look at it and send it a
// signal that arrives at exactly that point.
class Paused {
 public:
  explicit Paused(pid_t pid);
  ~Paused();
  Paused(const Paused&) = delete;
  Paused& operator=(const Paused&) = delete;

 private:
  pid_t pid_;
};

// What /proc says of a running program: its number of threads, and where
// its open file descriptors lead ("/folder/#123 (deleted)" for an unnamed
// file).
size_t ThreadCount(pid_t pid);
std::vector<std::string> OpenFiles(pid_t pid);

// Runs it with stdout and stderr on a new pseudo-terminal. After each read
// of its output `interruptWhen` sees all of it so far; the first time it
// answers true the program gets SIGINT, as from Ctrl-C.
Outcome RunVelbrookOnTerminal(
    const std::vector<std::string>& words,
    const std::function<bool(const std::string&)>& interruptWhen);

// The same with a test's own `act`: after each read it sees the output so
// far and the program's process id, and may signal it; once it answers
// true it is not asked again.
Outcome RunVelbrookOnTerminalActing(
    const std::vector<std::string>& words,
    const std::function<bool(const std::string& shown, pid_t pid)>& act);

// An `act` that sends `signal` the first time the output so far satisfies
// `when`.
std::function<bool(const std::string&, pid_t)> SignalWhen(
    const std::function<bool(const std::string&)>& when, int signal = SIGINT);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path,
                const std::vector<uint8_t>& bytes);

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const;
  // The folder's entries other than `keep`: what a run left behind.
  std::vector<std::string> Others(const std::vector<std::string>& keep) const;
  Outcome Run(const std::vector<std::string>& words) const {
    return RunVelbrook(words);
  }

  std::filesystem::path folder_;
};
