// One thread of our host's that runs a pixel stream's reads or writes
// beside the module, one job at a time: the host starts a job, goes on
// answering the module, and waits for the job before it starts the next or
// uses what the job made. The job's exception is kept for the host to
// report where today's order would have met it. Where the system gives no
// thread, each job runs at once on the caller's.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace velbrook::host {

class StreamWorker {
 public:
  StreamWorker();
  ~StreamWorker();  // waits for the job in hand
  StreamWorker(const StreamWorker&) = delete;
  StreamWorker& operator=(const StreamWorker&) = delete;

  // Runs `job` on the worker; the previous job must have been waited for.
  void Start(std::function<void()> job);
  // Waits for the job started last (at once when none is out); what it
  // threw, or null.
  std::exception_ptr Wait();
  bool Busy() const { return busy_; }

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  std::exception_ptr failure_;
  bool busy_ = false;     // a job started and not yet waited for
  bool running_ = false;  // the worker has a job (guarded by mutex_)
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velbrook::host
