// The batch: fork a child per file, at most `jobs` at once, and collect
// each child's exit code and its one line through a pipe.
#include "BatchRun.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iostream>
#include <map>

#include "Failure.h"
#include "Interrupt.h"
#include "Messages.h"
#include "ProgressBar.h"

namespace {

// How often the batch looks for finished files and for a signal to pass on.
constexpr long kPollNanoseconds = 20 * 1000 * 1000;

struct Child {
  size_t file = 0;
  int messages = -1;  // read end of the child's pipe
};

void WriteAll(int descriptor, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(descriptor, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

std::string ReadAll(int descriptor) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(chunk, static_cast<size_t>(got));
  }
}

// The child's side: resize the one file, report, and leave without running
// the parent's exit handlers (the loaded module's unloading among them).
[[noreturn]] void RunChild(const ResizeRequest& request, const FileJob& file, PluginMainProc module,
                           int messages) {
  // Its own process group: a Ctrl-C reaches the batch once, and the batch
  // passes it on.
  setpgid(0, 0);
  int code = 0;
  try {
    ResizeWatch quiet(true);
    ResizeFile(request, file, module, quiet);
  } catch (...) {
    const Failure failure = CurrentFailure();
    code = failure.exitCode;
    WriteAll(messages, failure.message);
  }
  _exit(code);
}

class Batch {
 public:
  Batch(const ResizeRequest& request, const std::vector<FileJob>& files, PluginMainProc module,
        const std::string& prefix)
      : request_(request),
        files_(files),
        module_(module),
        prefix_(prefix),
        bar_(stderr, !request.quiet && StderrIsTerminal()) {}

  int Run(int jobs);

 private:
  void Start(size_t file);
  void Collect(pid_t pid, int status);
  void PassOnSignal();
  void ShowProgress();
  void Report(const FileJob& file, const std::string& message);

  const ResizeRequest& request_;
  const std::vector<FileJob>& files_;
  PluginMainProc module_;
  std::string prefix_;
  ProgressBar bar_;
  std::map<pid_t, Child> running_;
  size_t written_ = 0;
  size_t failed_ = 0;
  bool signalPassed_ = false;
};

void Batch::Start(size_t file) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("cannot start a file's process (pipe)");
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    throw std::runtime_error("cannot start a file's process (fork)");
  }
  if (pid == 0) {
    close(pipeEnds[0]);
    RunChild(request_, files_[file], module_, pipeEnds[1]);
  }
  close(pipeEnds[1]);
  running_[pid] = Child{file, pipeEnds[0]};
}

void Batch::Collect(pid_t pid, int status) {
  const auto found = running_.find(pid);
  if (found == running_.end()) return;
  const Child child = found->second;
  running_.erase(found);
  std::string message = ReadAll(child.messages);
  close(child.messages);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    ++written_;
  } else {
    ++failed_;
    if (message.empty()) {
      message = WIFSIGNALED(status) ? "crashed (" + SignalName(WTERMSIG(status)) + ")"
                                    : "failed with exit code " +
                                          std::to_string(WEXITSTATUS(status));
    }
    // Interrupted files are told in the summary.
    if (!InterruptWatch::Requested()) Report(files_[child.file], message);
  }
  ShowProgress();
}

void Batch::Report(const FileJob& file, const std::string& message) {
  const std::string named =
      message.rfind(file.input + ":", 0) == 0 ? message : file.input + ": " + message;
  bar_.Clear();
  std::cerr << prefix_ << Printable(named) << "\n";
}

void Batch::ShowProgress() {
  const size_t done = written_ + failed_;
  bar_.StartPhase(std::to_string(done) + "/" + std::to_string(files_.size()) + " files");
  bar_.Update(static_cast<int32_t>(done), static_cast<int32_t>(files_.size()));
}

void Batch::PassOnSignal() {
  if (signalPassed_ || !InterruptWatch::Requested()) return;
  signalPassed_ = true;
  for (const auto& entry : running_) kill(entry.first, InterruptWatch::Signal());
}

int Batch::Run(int jobs) {
  size_t next = 0;
  ShowProgress();
  while (!running_.empty() || (next < files_.size() && !InterruptWatch::Requested())) {
    while (running_.size() < static_cast<size_t>(jobs) && next < files_.size() &&
           !InterruptWatch::Requested()) {
      Start(next++);
    }
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      Collect(pid, status);
      continue;
    }
    PassOnSignal();
    const timespec pause{0, kPollNanoseconds};
    nanosleep(&pause, nullptr);
  }
  bar_.Clear();
  const std::string counts = std::to_string(written_) + " of " + std::to_string(files_.size()) +
                             " files written";
  if (InterruptWatch::Requested()) {
    throw Interrupted(InterruptWatch::Signal(),
                      "interrupted by " + SignalName(InterruptWatch::Signal()) + "; " + counts);
  }
  if (failed_ > 0) {
    std::cerr << prefix_ << counts << ", " << failed_ << " failed\n";
    return kExitFailure;
  }
  if (!request_.quiet) std::cerr << prefix_ << counts << "\n";
  return 0;
}

}  // namespace

int DefaultJobs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int processors = sched_getaffinity(0, sizeof set, &set) == 0
                             ? CPU_COUNT(&set)
                             : static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  return std::max(1, processors / 2);
}

int RunFiles(const ResizeRequest& request, const std::vector<FileJob>& files,
             PluginMainProc module, const std::string& prefix) {
  if (files.size() == 1) {
    ResizeWatch watch(request.quiet);
    ResizeFile(request, files[0], module, watch);
    return 0;
  }
  Batch batch(request, files, module, prefix);
  return batch.Run(request.jobs > 0 ? request.jobs : DefaultJobs());
}
