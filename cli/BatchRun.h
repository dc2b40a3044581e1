// Running the planned files: one in this process, with its steps on the
// progress line; several as a batch, each file in a child process of its
// own (the module keeps its state in globals, and a file that crashes its
// process takes no other with it), `jobs` at once or as many as the
// process's limits leave room for, with one progress line for the batch,
// one line per failed file and a summary. The files' processes die with
// the batch however it ends.
#pragma once

#include <string>
#include <vector>

#include "HostInterface.h"
#include "ResizeFile.h"
#include "ResizeRequest.h"

namespace velbrook::cli {

// Files at once when the user names no number: each resize keeps two
// workers busy, so half the processors this process may use, at least one.
int DefaultJobs();

// Runs `files` as `request` asks; `prefix` starts every line ("velbrook
// resize: "). Returns the exit code: 0 when every file was written, 1 when
// any file of a batch failed. A single file's failure is thrown as
// FileFailed, its line naming the input as a batch's does; a signal ends a batch with Interrupted once the
// running files have stopped.
int RunFiles(const ResizeRequest& request, const std::vector<FileJob>& files,
             PluginMainProc module, const std::string& prefix);

}  // namespace velbrook::cli
