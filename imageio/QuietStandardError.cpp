/*
 * Keeps one process-wide atomic flag, false until set, which QuietStandardError's constructor
 * consults before redirecting anything.
 */
#include "QuietStandardError.h"

#include <atomic>

namespace velbrook::imageio {

namespace {

std::atomic<bool> gStandardErrorOurs{false};

}  // namespace

void SetStandardErrorOurs(bool ours) noexcept { gStandardErrorOurs = ours; }

bool StandardErrorIsOurs() noexcept { return gStandardErrorOurs; }

}  // namespace velbrook::imageio
