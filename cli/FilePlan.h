// Which file each input is written to: OUT itself for one input, else a
// folder's file of the same name (a folder named with a trailing "/" is
// made when missing), or a pattern in which %s stands for the
// input's name without extension (beside the input when the pattern names
// no folder, as vipsthumbnail does; a folder it names is made when missing,
// as "-o out/" makes one: in both the user wrote the folder as a folder).
#pragma once

#include <string>
#include <vector>

#include "ResizeFile.h"
#include "ResizeRequest.h"

namespace velbrook::cli {

// The names in an input list (--from-file): one per line, blank lines
// skipped; "-" reads standard input. ImageError when it cannot be read.
std::vector<std::string> ReadInputList(const std::string& path);

// One job per input of `request`, each with its output and its format.
// UsageError when the output cannot serve the inputs (several inputs and
// one file, two inputs for one output or an output that is another input,
// told by the files the names lead to, standard input or output in a
// batch, standard output without --format, --quality without a JPEG or
// lossy WebP output, --lossless without a WebP one, --palette without a
// PNG one); ImageError for an output
// whose format is unknown.
std::vector<FileJob> PlanFiles(const ResizeRequest& request);

}  // namespace velbrook::cli
