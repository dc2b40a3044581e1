// What this machine can hold, for the budget every reader checks.
#include "ImageSize.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace velbrook::imageio {

namespace {

uint64_t MachineBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  uint64_t bytes = pages > 0 && pageSize > 0
                       ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                       : UINT64_MAX;
  // A limit on the address space set for this process counts too.
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    bytes = std::min<uint64_t>(bytes, limit.rlim_cur);
  }
  return bytes;
}

std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + 999999) / 1000000); }

}  // namespace

void CheckMemoryBudget(const std::string& name, int32_t width, int32_t height,
                       uint64_t heldBytes, const char* doing, ImageProblem kind) {
  const uint64_t machine = MachineBytes();
  if (heldBytes <= machine) return;
  throw ImageError(name + ": the image is " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels and would take " +
                       Megabytes(heldBytes) + " MB " + doing + ", more than this machine's " +
                       Megabytes(machine) + " MB",
                   kind);
}

}  // namespace velbrook::imageio
