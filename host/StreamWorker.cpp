// A host thread for a pixel stream's jobs (see StreamWorker.h).
#include "StreamWorker.h"

#include <utility>

namespace velbrook::host {

StreamWorker::StreamWorker() : thread_([this] { Loop(); }) {}

StreamWorker::~StreamWorker() {
  Wait();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void StreamWorker::Start(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    failure_ = nullptr;
    running_ = true;
  }
  busy_ = true;
  changed_.notify_all();
}

std::exception_ptr StreamWorker::Wait() {
  if (!busy_) return nullptr;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !running_; });
  busy_ = false;
  return failure_;
}

void StreamWorker::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return running_ || stopping_; });
    if (!running_) return;
    std::function<void()> job = std::move(job_);
    lock.unlock();
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    failure_ = failure;
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace velbrook::host
