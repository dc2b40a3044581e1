// The batch: fork a child per file, at most `jobs` at once, and collect
// each child's exit code and its one line through a pipe.
//
// The children die with the batch whatever ends it: each asks the kernel
// for SIGKILL when its parent dies (PR_SET_PDEATHSIG). A process group
// cannot do that: nothing signals a group when its leader is killed (only
// a terminal's hangup reaches a session's groups), so SIGKILL or SIGQUIT of
// the batch would leave the group running. SIGKILL rather than a signal the
// child handles: an orphan then runs no further instruction, so it cannot
// reach the commit of its output, and an unfinished output has no name
// (OutputFile) and goes with the process. A signal the batch handles
// (SIGINT, SIGTERM, SIGHUP) is passed on instead, and the batch waits for
// every child to discard its file.
#include "BatchRun.h"

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>

#include "Failure.h"
#include "Interrupt.h"
#include "Messages.h"
#include "ProgressBar.h"

namespace velbrook::cli {

namespace {

// How often the batch looks for finished files and for a signal to pass on.
constexpr long kPollNanoseconds = 20 * 1000 * 1000;

// What one running child costs. The batch keeps the read end of its pipe
// open while it runs, and while it is being started the write end too; the
// child closes the read ends it inherits, so its own descriptors do not
// grow with the batch. In processes (RLIMIT_NPROC counts threads): the
// child and the render step's two workers.
constexpr rlim_t kDescriptorsPerChild = 1;
constexpr rlim_t kDescriptorsWhileStarting = 1;
constexpr rlim_t kTasksPerChild = 3;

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

// The descriptors this process has open now; without /proc, the three
// standard streams (a count short of the truth only makes a start wait for
// a running file, see Batch::Run).
rlim_t OpenDescriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return 3;
  rlim_t count = 0;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(folder);
  return count - 1;  // the listing's own
}

// The most children this process can keep running at once: each costs
// descriptors from RLIMIT_NOFILE and processes from RLIMIT_NPROC (which
// the user's other processes share; a fork that finds it spent all the
// same waits for a running file to end). At least one.
int MostJobs() {
  rlim_t most = RLIM_INFINITY;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    const rlim_t open = OpenDescriptors() + kDescriptorsWhileStarting;
    most = files.rlim_cur > open ? (files.rlim_cur - open) / kDescriptorsPerChild : 0;
  }
  rlimit tasks{};
  if (getrlimit(RLIMIT_NPROC, &tasks) == 0 && tasks.rlim_cur != RLIM_INFINITY) {
    // This process is one of them.
    const rlim_t others = tasks.rlim_cur > 1 ? (tasks.rlim_cur - 1) / kTasksPerChild : 0;
    most = std::min(most, others);
  }
  return static_cast<int>(std::clamp<rlim_t>(most, 1, INT32_MAX));
}

// A child's pipe to its parent, for an interruption that ends it at once.
int gChildMessages = -1;

void HandInterrupted(const std::string& message) { WriteAll(gChildMessages, message); }

// The child's side: resize the one file, report, and leave without running
// the parent's exit handlers (the loaded module's unloading among them).
[[noreturn]] void RunChild(const ResizeRequest& request, const FileJob& file, PluginMainProc module,
                           int messages) {
  gChildMessages = messages;
  InterruptWatch::SetTeller(HandInterrupted);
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
  ~Batch();

 private:
  int Start(size_t file);
  [[noreturn]] void StartChild(size_t file, pid_t parent, int messages);
  void Collect(pid_t pid, int status);
  void FailToStart(size_t file, int error);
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

// Every exit from the batch, an exception's too, leaves no child behind:
// those still running are killed and reaped.
Batch::~Batch() {
  for (const auto& entry : running_) kill(entry.first, SIGKILL);
  for (const auto& entry : running_) {
    while (waitpid(entry.first, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(entry.second.messages);
  }
}

// Starts `file`'s child; 0, or the errno of the pipe or the fork that
// failed.
int Batch::Start(size_t file) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return errno;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return error;
  }
  if (pid == 0) {
    close(pipeEnds[0]);
    StartChild(file, parent, pipeEnds[1]);
  }
  close(pipeEnds[1]);
  try {
    running_[pid] = Child{file, pipeEnds[0]};
  } catch (...) {
    // Out of memory for the entry: the child is not left unreaped.
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(pipeEnds[0]);
    throw;
  }
  return 0;
}

void Batch::StartChild(size_t file, pid_t parent, int messages) {
  // Dies with the batch (see above). The batch forks from its main thread,
  // whose end is the process's end. A parent that died before the request
  // was made has already been replaced: then this file is dropped unread.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(imageio::kExitFailure);
  // Its own process group: a Ctrl-C reaches the batch once, and the batch
  // passes it on.
  setpgid(0, 0);
  for (const auto& entry : running_) close(entry.second.messages);
  RunChild(request_, files_[file], module_, messages);
}

void Batch::FailToStart(size_t file, int error) {
  ++failed_;
  Report(files_[file], std::string("cannot start its process (") + std::strerror(error) + ")");
  ShowProgress();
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
      message = WIFSIGNALED(status) ? "crashed (" + imageio::SignalName(WTERMSIG(status)) + ")"
                                    : "failed with exit code " +
                                          std::to_string(WEXITSTATUS(status));
    }
    // Interrupted files are told in the summary.
    if (!InterruptWatch::Requested()) Report(files_[child.file], message);
  }
  ShowProgress();
}

void Batch::Report(const FileJob& file, const std::string& message) {
  bar_.Clear();
  std::cerr << prefix_ << imageio::Printable(NamedFor(file.input, file.output, message)) << "\n";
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
  size_t most = static_cast<size_t>(std::min(jobs, MostJobs()));
  ShowProgress();
  while (!running_.empty() || (next < files_.size() && !InterruptWatch::Requested())) {
    while (running_.size() < most && next < files_.size() && !InterruptWatch::Requested()) {
      const int error = Start(next);
      if (error == 0) {
        ++next;
      } else if (!running_.empty()) {
        // The system is full for now: as many at once as are running.
        most = running_.size();
      } else {
        FailToStart(next++, error);
      }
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
    throw imageio::Interrupted(
        InterruptWatch::Signal(),
        "interrupted by " + imageio::SignalName(InterruptWatch::Signal()) + "; " + counts);
  }
  if (failed_ > 0) {
    std::cerr << prefix_ << counts << ", " << failed_ << " failed\n";
    return imageio::kExitFailure;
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
    try {
      ResizeWatch watch(request.quiet);
      ResizeFile(request, files[0], module, watch);
    } catch (...) {
      throw FileFailed(CurrentFailureOf(files[0].input, files[0].output));
    }
    return 0;
  }
  Batch batch(request, files, module, prefix);
  return batch.Run(request.jobs > 0 ? request.jobs : DefaultJobs());
}

}  // namespace velbrook::cli
