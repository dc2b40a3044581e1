// Memory our host hands out in large amounts (the module's capture buffer,
// the stream's row batches and bands), placed where the kernel can map it
// in large pages: a mapping aligned to the 2 MiB page with
// madvise(MADV_HUGEPAGE). A host thread faults its pages in
// (MADV_POPULATE_WRITE, which writes nothing) a little ahead of where the
// host says the module has got to, so that a copy into fresh memory meets
// few faults while memory the module never reaches (a file that claims a
// huge image and ends early) is never taken. Below one large page, and
// where the system has no such calls, it is plain heap memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace velbrook::host {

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

  // The module is about to write the first `bytes`: their pages, and a
  // lead beyond, are faulted in ahead of it.
  void ExpectWritesTo(size_t bytes);

  struct Population;  // what the populating thread shares with the host

 private:
  void Release();

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;  // bytes of the mapping; 0 when on the heap
  std::shared_ptr<Population> population_;
  std::thread populating_;
};

}  // namespace velbrook::host
