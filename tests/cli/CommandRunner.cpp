// Starting velbrook in a child process, with files or a pseudo-terminal.
#include "CommandRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// execv's argument vector; the strings stay owned by `words`.
std::vector<char*> ArgumentVector(const std::string& program,
                                  const std::vector<std::string>& words) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& word : words) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  return argv;
}

void RecordStatus(int status, Outcome* outcome) {
  if (WIFEXITED(status)) outcome->exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome->signal = WTERMSIG(status);
}

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A temporary file name of our own for a child's stdout or stderr.
fs::path CaptureFile(const char* what) {
  static int counter = 0;
  return fs::temp_directory_path() /
         ("velbrook-run-" + std::to_string(getpid()) + "-" +
          std::to_string(++counter) + "." + what);
}

}  // namespace

Outcome RunVelbrook(const std::vector<std::string>& words, const std::string& input,
                    const std::string& directory) {
  const std::string program = VELBROOK_PROGRAM;
  std::vector<char*> argv = ArgumentVector(program, words);
  const fs::path outPath = CaptureFile("out");
  const fs::path errPath = CaptureFile("err");
  const pid_t child = fork();
  if (child == 0) {
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  RecordStatus(status, &outcome);
  outcome.out = ReadText(outPath);
  outcome.err = ReadText(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return outcome;
}

Outcome RunVelbrookOnTerminal(
    const std::vector<std::string>& words,
    const std::function<bool(const std::string&)>& interruptWhen) {
  const std::string program = VELBROOK_PROGRAM;
  std::vector<char*> argv = ArgumentVector(program, words);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    // As a program run at an interactive shell: Ctrl-C not ignored, even
    // when the test itself runs as a background job.
    signal(SIGINT, SIG_DFL);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Outcome outcome;
  if (child < 0) return outcome;
  bool interrupted = false;
  char chunk[4096];
  for (;;) {
    // Linux answers EIO once the child has closed its side.
    const ssize_t got = read(terminal, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    outcome.err.append(chunk, static_cast<size_t>(got));
    if (!interrupted && interruptWhen && interruptWhen(outcome.err)) {
      interrupted = true;
      kill(child, SIGINT);
    }
  }
  close(terminal);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  RecordStatus(status, &outcome);
  return outcome;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void CommandTest::SetUp() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  folder_ = fs::temp_directory_path() /
            ("velbrook-cmd-" + std::to_string(getpid()) + "-" +
             test->test_suite_name() + "-" + test->name());
  fs::remove_all(folder_);
  fs::create_directories(folder_);
}

void CommandTest::TearDown() { fs::remove_all(folder_); }

std::string CommandTest::Path(const std::string& name) const {
  return (folder_ / name).string();
}

std::vector<std::string> CommandTest::Others(
    const std::vector<std::string>& keep) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) {
      names.push_back(name);
    }
  }
  return names;
}
