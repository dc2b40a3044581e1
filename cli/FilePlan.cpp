// Planning outputs before anything is read, so that a batch refuses a bad
// output name before it has written anything.
#include "FilePlan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "Numbers.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kStandardStream = "-";

bool IsPattern(const std::string& output) { return output.find("%s") != std::string::npos; }

bool IsFolder(const std::string& output) {
  std::error_code error;
  return (!output.empty() && output.back() == '/') || fs::is_directory(output, error);
}

std::string Replaced(std::string pattern, const std::string& stem) {
  for (size_t at = pattern.find("%s"); at != std::string::npos;
       at = pattern.find("%s", at + stem.size())) {
    pattern.replace(at, 2, stem);
  }
  return pattern;
}

std::string OutputFor(const ResizeRequest& request, const std::string& input) {
  const fs::path in(input);
  if (IsPattern(request.output)) {
    const fs::path named = Replaced(request.output, in.stem().string());
    // A bare pattern puts each output beside its input.
    return (named.has_parent_path() ? named : in.parent_path() / named).string();
  }
  if (IsFolder(request.output)) {
    fs::path name = in.filename();
    if (request.formatName) {
      if (const auto format = ParseImageFormat(*request.formatName)) {
        name.replace_extension(FormatOf(*format).extensions.front());
      }
    }
    return (fs::path(request.output) / name).string();
  }
  if (request.inputs.size() > 1) {
    throw UsageError("-o: " + Quoted(request.output) +
                     " is not a folder; for several inputs give a folder or a pattern with %s");
  }
  return request.output;
}

// "-o out/" names a folder, made when missing (its parents too), once the
// plan is sound.
void CreateNamedFolder(const std::string& output) {
  if (output.empty() || output.back() != '/' || IsPattern(output)) return;
  std::error_code error;
  fs::create_directories(output, error);
  if (error) {
    throw UsageError("-o: cannot create the folder " + Quoted(output) + " (" + error.message() +
                     ")");
  }
}

void CheckStandardStreams(const ResizeRequest& request) {
  const bool batch = request.inputs.size() > 1;
  const bool readsStdin = std::count(request.inputs.begin(), request.inputs.end(),
                                     kStandardStream) > 0;
  if (readsStdin && (batch || request.inputList == std::string(kStandardStream))) {
    throw UsageError("standard input (-) can only be the one input");
  }
  if (readsStdin && IsPattern(request.output)) {
    throw UsageError("standard input has no name for %s; name the output file");
  }
  if (request.output == kStandardStream) {
    if (batch) throw UsageError("standard output (-) takes one image; give -o a folder");
    if (!request.formatName) {
      throw UsageError("writing to standard output (-) needs --format " + FormatKeywordList());
    }
  }
}

}  // namespace

std::vector<std::string> ReadInputList(const std::string& path) {
  std::ifstream file;
  if (path != kStandardStream) {
    file.open(path);
    if (!file) throw ImageError(path + ": cannot read the input list");
  }
  std::istream& in = path == kStandardStream ? std::cin : file;
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names.push_back(line);
  }
  if (in.bad()) throw ImageError(path + ": cannot read the input list");
  return names;
}

namespace {

// An option of the writers that no output's format takes is a mistake
// worth saying: its record decides. --quality is for the lossy writers,
// which a lossless WebP is not.
void RefuseUnusedOptions(const ResizeRequest& request, const std::vector<FileJob>& jobs) {
  const auto any = [&jobs](bool FormatOptions::*option) {
    return std::any_of(jobs.begin(), jobs.end(), [option](const FileJob& job) {
      return FormatOf(job.format).options.*option;
    });
  };
  const auto lossy = [&request](const FileJob& job) {
    const FormatOptions& options = FormatOf(job.format).options;
    return options.quality && !(options.lossless && request.lossless);
  };
  if (request.qualityGiven && std::none_of(jobs.begin(), jobs.end(), lossy)) {
    throw UsageError("--quality sets the quality of lossy " +
                     FormatNamesTaking(&FormatOptions::quality) +
                     " output, and no output is one; drop it");
  }
  if (request.lossless && !any(&FormatOptions::lossless)) {
    throw UsageError("--lossless is for " + FormatNamesTaking(&FormatOptions::lossless) +
                     " output, and no output is one; drop it");
  }
  if (request.palette && !any(&FormatOptions::palette)) {
    throw UsageError("--palette is for " + FormatNamesTaking(&FormatOptions::palette) +
                     " output, and no output is one; drop it");
  }
}

}  // namespace

std::vector<FileJob> PlanFiles(const ResizeRequest& request) {
  if (request.inputs.empty()) throw UsageError("no input files given");
  CheckStandardStreams(request);
  std::vector<FileJob> jobs;
  std::map<std::string, std::string> inputOf;  // output (normalised) -> input
  for (const std::string& input : request.inputs) {
    FileJob job;
    job.input = input;
    job.output = OutputFor(request, input);
    job.format = ChooseOutputFormat(job.output, request.formatName);
    const std::string key = fs::path(job.output).lexically_normal().string();
    const auto [entry, fresh] = inputOf.emplace(key, input);
    if (!fresh) {
      throw UsageError(entry->second + " and " + input + " would both be written to " +
                       job.output);
    }
    jobs.push_back(job);
  }
  RefuseUnusedOptions(request, jobs);
  CreateNamedFolder(request.output);
  return jobs;
}
