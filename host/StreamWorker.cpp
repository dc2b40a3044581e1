// A host thread for a pixel stream's jobs (see StreamWorker.h).
#include "StreamWorker.h"

#include <system_error>
#include <utility>

namespace velbrook::host {

StreamWorker::StreamWorker() {
  // Where no thread can be had (a process limit), the jobs run in turn on
  // the caller's thread: slower, the same result.
  try {
    thread_ = std::thread([this] { Loop(); });
  } catch (const std::system_error&) {
  }
}

StreamWorker::~StreamWorker() {
  Wait();
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void StreamWorker::Start(std::function<void()> job) {
  if (!thread_.joinable()) {
    failure_ = nullptr;
    try {
      job();
    } catch (...) {
      failure_ = std::current_exception();
    }
    busy_ = true;
    return;
  }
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
  if (!thread_.joinable()) {
    busy_ = false;
    return failure_;
  }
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
