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
  // The pointers lead into `program` and `words`, so both must outlive the exec. The const_casts
  // only satisfy execv's signature.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& word : words) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  return argv;
}

// Sets one field and leaves the other at its default: an exit with 2 gives exitCode 2 and signal
// 0, an end by SIGINT gives exitCode -1 and signal 2.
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
  // The process id keeps test processes apart, the counter keeps apart the runs within one.
  static int counter = 0;
  return fs::temp_directory_path() /
         ("velbrook-run-" + std::to_string(getpid()) + "-" +
          std::to_string(++counter) + "." + what);
}

}  // namespace

Outcome RunVelbrook(const std::vector<std::string>& words, const std::string& input,
                    const std::string& directory, const std::vector<ResourceLimit>& limits) {
  // Finish sets the temporary's pid_ to -1, so its destructor finds nothing left to kill.
  return RunningVelbrook(words, input, directory, limits).Finish();
}

RunningVelbrook::RunningVelbrook(const std::vector<std::string>& words,
                                 const std::string& input, const std::string& directory,
                                 const std::vector<ResourceLimit>& limits)
    : outPath_(CaptureFile("out")), errPath_(CaptureFile("err")) {
  const std::string program = VELBROOK_PROGRAM;
  std::vector<char*> argv = ArgumentVector(program, words);
  pid_ = fork();
  if (pid_ == 0) {
    // Comes before the opens, so a relative `input` is looked up inside `directory`. _exit leaves
    // without running the test process's exit handlers or flushing its copied buffers.
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Only the three standard streams go along, as from a shell.
    for (const int descriptor : {in, out, err}) {
      // An open that itself returned 0, 1 or 2 is already a standard stream and must stay open.
      if (descriptor > 2) close(descriptor);
    }
    // Set after the redirections, so that a low RLIMIT_NOFILE binds the program and not the opens
    // above.
    for (const ResourceLimit& limit : limits) {
      const rlimit both{limit.value, limit.value};
      if (setrlimit(limit.resource, &both) != 0) _exit(127);
    }
    // As a program run from an interactive shell: no signal ignored, even
    // when the test itself runs in the background.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signal, SIG_DFL);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; 127 is also what a shell reports for a command it cannot
    // find.
    _exit(127);
  }
}

// A positive pid_ means Finish has not run yet. Calling it after the kill reaps the child and
// removes the capture files.
RunningVelbrook::~RunningVelbrook() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    Finish();
  }
}

bool RunningVelbrook::WaitFor(const std::function<bool()>& ready) const {
  for (;;) {
    if (ready()) return true;
    // Ended (a zombie until Finish): no further state to wait for.
    siginfo_t info{};
    // WNOWAIT leaves the exit status for Finish to collect. With WNOHANG the call also returns 0
    // while the program still runs, and si_pid then stays 0, hence the second test.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
      return false;
    }
    usleep(1000);
  }
}

// To be called once: it gives up the process id and deletes the capture files.
Outcome RunningVelbrook::Finish() {
  Outcome outcome;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the number may go to another process, which the destructor must not kill.
  pid_ = -1;
  RecordStatus(status, &outcome);
  outcome.out = ReadText(outPath_);
  outcome.err = ReadText(errPath_);
  fs::remove(outPath_);
  fs::remove(errPath_);
  return outcome;
}

// `pid` must be a running child of this process. kill returns before the stop has taken effect;
// waitpid with WUNTRACED returns once it has.
Paused::Paused(pid_t pid) : pid_(pid) {
  kill(pid_, SIGSTOP);
  int status = 0;
  while (waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
  }
}

// A signal such as SIGINT sent during the pause stays pending until this point. Let the pause end
// before calling Finish, which would wait forever on a stopped program.
Paused::~Paused() { kill(pid_, SIGCONT); }

// Counts the entries of the task folder, one per thread. A process that is gone gives 0, as the
// error code ends the loop instead of throwing.
size_t ThreadCount(pid_t pid) {
  std::error_code error;
  size_t count = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", error), end;
       !error && it != end; it.increment(error)) {
    ++count;
  }
  return count;
}

std::vector<std::string> OpenFiles(pid_t pid) {
  std::vector<std::string> files;
  std::error_code error;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && it != end; it.increment(error)) {
    // Kept apart from `error`, so a descriptor closed since the listing is skipped without ending
    // the loop.
    std::error_code unreadable;
    const fs::path target = fs::read_symlink(it->path(), unreadable);
    if (!unreadable) files.push_back(target.string());
  }
  return files;
}

std::function<bool(const std::string&, pid_t)> SignalWhen(
    const std::function<bool(const std::string&)>& when, int signal) {
  // Captures copies, since the returned function outlives the arguments.
  return [when, signal](const std::string& shown, pid_t pid) {
    if (!when(shown)) return false;
    kill(pid, signal);
    return true;
  };
}

Outcome RunVelbrookOnTerminal(
    const std::vector<std::string>& words,
    const std::function<bool(const std::string&)>& interruptWhen) {
  // With an empty `interruptWhen` no act is passed on, and the program runs to its end
  // undisturbed.
  return RunVelbrookOnTerminalActing(words, interruptWhen ? SignalWhen(interruptWhen) : nullptr);
}

Outcome RunVelbrookOnTerminalActing(
    const std::vector<std::string>& words,
    const std::function<bool(const std::string& shown, pid_t pid)>& act) {
  const std::string program = VELBROOK_PROGRAM;
  std::vector<char*> argv = ArgumentVector(program, words);
  int terminal = -1;
  // The child gets the terminal as stdin, stdout and stderr alike, so its output arrives here as
  // one stream; it is kept in `err`, and `out` stays empty.
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    // As a program run at an interactive shell: no signal ignored, even
    // when the test itself runs as a background job.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Outcome outcome;
  if (child < 0) return outcome;
  bool acted = false;
  char chunk[4096];
  for (;;) {
    // Linux answers EIO once the child has closed its side.
    const ssize_t got = read(terminal, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Gathered whole, so `act` also recognises a text split between two reads.
    outcome.err.append(chunk, static_cast<size_t>(got));
    if (!acted && act) acted = act(outcome.err, child);
  }
  close(terminal);
  int status = 0;
  // Waited for only after the output is drained: a child blocked on a full terminal would never
  // end.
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
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // a program is started on the file. An existing file is replaced.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void CommandTest::SetUp() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  folder_ = fs::temp_directory_path() /
            ("velbrook-cmd-" + std::to_string(getpid()) + "-" +
             test->test_suite_name() + "-" + test->name());
  // A process id can recur, so a folder left by an earlier, broken-off run may bear the same name.
  fs::remove_all(folder_);
  fs::create_directories(folder_);
}

void CommandTest::TearDown() { fs::remove_all(folder_); }

std::string CommandTest::Path(const std::string& name) const {
  return (folder_ / name).string();
}

// `keep` holds bare names, not paths. Subfolders are listed by name but not entered, and the order
// is whatever the directory gives.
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
