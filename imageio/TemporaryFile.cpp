/*
 * Makes scratch files that vanish once their descriptor closes, and reads at an offset without
 * moving the descriptor's position.
 */
#include "TemporaryFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace velbrook::imageio {

int UnnamedFile(std::string& folder) {
  const char* directory = std::getenv("TMPDIR");
  folder = directory != nullptr && *directory != '\0' ? directory : "/tmp";
  int descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = folder + "/velbrook-XXXXXX";
    // mkostemp writes the chosen name over the X's, so the unlink below gets the real path.
    descriptor = mkostemp(&name[0], O_CLOEXEC);
    if (descriptor >= 0) unlink(name.c_str());
  }
  return descriptor;
}

bool ReadAt(int descriptor, uint64_t at, void* out, size_t count) {
  auto* bytes = static_cast<uint8_t*>(out);
  for (size_t done = 0; done < count;) {
    const ssize_t got = pread(descriptor, bytes + done, count - done, static_cast<off_t>(at + done));
    // pread gives 0 at the end: 10 bytes wanted with 6 left reads 6, then fails.
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace velbrook::imageio
