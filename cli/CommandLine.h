// The options of `velbrook resize` and `velbrook resample`, parsed with
// CLI11 into a ResizeRequest. Both commands share the file and sizing
// options; each adds its own way to resample.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "Numbers.h"
#include "ResizeRequest.h"

namespace velbrook::cli {

// The request in `words` (the words after the command's name). Nothing when
// they asked for --help, which is then written to `out`. Throws UsageError
// with one line naming the option at fault.
std::optional<ResizeRequest> ParseCommandLine(Resampler resampler,
                                              const std::vector<std::string>& words,
                                              std::ostream& out);

}  // namespace velbrook::cli
