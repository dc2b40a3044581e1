// Large host memory in large pages (see HostMemory.h).
#include "HostMemory.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace velbrook::host {

namespace {

// x86-64's large page; where the kernel uses another size, the advice
// still applies to whatever large pages fit.
constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kSmallPage = 4096;
// How far the faulted-in pages run ahead of the module: a few large pages,
// some milliseconds of copying, and all a refused file may cost.
constexpr size_t kLead = size_t{16} << 20;

}  // namespace

struct HostMemory::Population {
  std::mutex mutex;
  std::condition_variable changed;
  size_t target = kLead;  // bytes to have faulted in
  bool stop = false;
};

HostMemory::HostMemory(size_t size) : size_(size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (size >= kLargePage) {
    // Over-map by one large page and trim, so the mapping starts on one;
    // the end stays at the last small page, so the tail short of a large
    // page costs no more than the bytes asked for.
    const size_t length = (size + kSmallPage - 1) / kSmallPage * kSmallPage;
    void* raw = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
    if (aligned > start) munmap(raw, aligned - start);
    const size_t tail = kLargePage - (aligned - start);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    data_ = reinterpret_cast<uint8_t*>(aligned);
    mapped_ = length;
    madvise(data_, length, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    population_ = std::make_shared<Population>();
    uint8_t* const data = data_;
    populating_ = std::thread([data, length, population = population_] {
      size_t done = 0;
      std::unique_lock<std::mutex> lock(population->mutex);
      while (done < length) {
        population->changed.wait(lock, [&] { return population->stop || population->target > done; });
        if (population->stop) return;
        const size_t upTo = std::min(length, population->target);
        lock.unlock();
        // A kernel without the call refuses it at once: the module's own
        // writes fault the pages in, as they would anyway.
        for (; done < upTo; done += kLargePage) {
          if (madvise(data + done, std::min(kLargePage, length - done), MADV_POPULATE_WRITE) != 0) {
            return;
          }
        }
        lock.lock();
      }
    });
#endif
    return;
  }
#endif
  data_ = new (std::nothrow) uint8_t[size > 0 ? size : 1];
}

HostMemory::~HostMemory() { Release(); }

HostMemory::HostMemory(HostMemory&& other) noexcept { *this = std::move(other); }

HostMemory& HostMemory::operator=(HostMemory&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    population_ = std::move(other.population_);
    populating_ = std::move(other.populating_);
  }
  return *this;
}

void HostMemory::ExpectWritesTo(size_t bytes) {
  if (!population_) return;
  const size_t target = bytes + kLead;
  {
    std::lock_guard<std::mutex> lock(population_->mutex);
    // Told again within the same large page: nothing new to do.
    if (target < population_->target + kLargePage) return;
    population_->target = target;
  }
  population_->changed.notify_all();
}

void HostMemory::Release() {
  if (populating_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(population_->mutex);
      population_->stop = true;
    }
    population_->changed.notify_all();
    populating_.join();
  }
  population_.reset();
#ifdef __linux__
  if (mapped_ > 0) {
    munmap(data_, mapped_);
    data_ = nullptr;
    mapped_ = 0;
    return;
  }
#endif
  delete[] data_;
  data_ = nullptr;
}

}  // namespace velbrook::host
