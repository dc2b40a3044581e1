// Memory our host hands out in large amounts (the module's capture buffer,
// the stream's row batches and bands), placed where the kernel can map it
// in large pages: a mapping aligned to the 2 MiB page with
// madvise(MADV_HUGEPAGE), its pages faulted in by a host thread from the
// start onward (MADV_POPULATE_WRITE, which writes nothing) while the module
// begins to fill it, so that a copy into fresh memory meets few faults.
// Below one large page, and where the system has no such calls, it is
// plain heap memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace vbhost {

class HostMemory {
 public:
  HostMemory() = default;
  // Null data() when the memory cannot be had.
  explicit HostMemory(size_t size);
  ~HostMemory();
  HostMemory(HostMemory&& other) noexcept;
  HostMemory& operator=(HostMemory&& other) noexcept;
  HostMemory(const HostMemory&) = delete;
  HostMemory& operator=(const HostMemory&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void Release();

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;  // bytes of the mapping; 0 when on the heap
  std::thread populating_;
  // Set when the memory is given back before the thread is through.
  std::shared_ptr<std::atomic<bool>> stop_;
};

}  // namespace vbhost
