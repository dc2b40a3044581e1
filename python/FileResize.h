// One image file resized as `velbrook resize INPUT OUTPUT --size SIZE
// --sharpness S` resizes it: decoded by the command line's readers, turned
// upright and its opaque alpha left out, streamed through the plug-in
// module as the command line streams it (StreamedResize, so a call costs
// the memory the command line does), the input's metadata carried, encoded
// by its writers and written whole or not at all.
#pragma once

#include <optional>
#include <string>

#include "HostInterface.h"

namespace velbrook::python {

struct FileResizeRequest {
  std::string input;
  std::string output;
  std::string size;                   // as --size takes it: "50%", "800x600", "640", ...
  OSType sharpness = 0;
  std::optional<std::string> format;  // as --format; else by OUTPUT's extension
  int quality = 92;                   // JPEG, 1 to 100
};

// Throws UsageError for a bad size or format, ImageError for an input that
// cannot be read or an output that cannot be written, and what the module
// reports.
void ResizeImageFile(const FileResizeRequest& request);

}  // namespace velbrook::python
