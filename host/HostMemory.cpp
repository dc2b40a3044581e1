// Large host memory in large pages (see HostMemory.h).
#include "HostMemory.h"

#include <algorithm>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vbhost {

namespace {

// x86-64's large page; where the kernel uses another size, the advice
// still applies to whatever large pages fit.
constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kSmallPage = 4096;

size_t RoundUp(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

}  // namespace

HostMemory::HostMemory(size_t size) : size_(size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (size >= kLargePage) {
    // Over-map by one large page and trim, so the mapping starts on one;
    // the end stays at the last small page, so the tail short of a large
    // page costs no more than the bytes asked for.
    const size_t length = RoundUp(size, kSmallPage);
    void* raw = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = RoundUp(start, kLargePage);
    if (aligned > start) munmap(raw, aligned - start);
    const size_t tail = kLargePage - (aligned - start);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    data_ = reinterpret_cast<uint8_t*>(aligned);
    mapped_ = length;
    madvise(data_, length, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    // Page by page from the start, staying ahead of a copy that fills the
    // memory in order; a kernel without the call refuses it at once.
    uint8_t* const data = data_;
    stop_ = std::make_shared<std::atomic<bool>>(false);
    populating_ = std::thread([data, length, stop = stop_] {
      for (size_t at = 0; at < length && !stop->load(std::memory_order_relaxed);
           at += kLargePage) {
        const size_t step = std::min(kLargePage, length - at);
        if (madvise(data + at, step, MADV_POPULATE_WRITE) != 0) return;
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
    populating_ = std::move(other.populating_);
    stop_ = std::move(other.stop_);
  }
  return *this;
}

void HostMemory::Release() {
  if (populating_.joinable()) {
    stop_->store(true, std::memory_order_relaxed);
    populating_.join();
  }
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

}  // namespace vbhost
