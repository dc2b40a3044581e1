// Planning outputs before anything is read, so that a batch refuses a bad
// output name before it has written anything.
#include "FilePlan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "Numbers.h"

namespace velbrook::cli {

using options::Quoted;
using options::UsageError;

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
      if (const auto format = imageio::ParseImageFormat(*request.formatName)) {
        name.replace_extension(imageio::FormatOf(*format).extensions.front());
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

// Symlinks followed before giving up, as the kernel's own limit.
constexpr int kMaxSymlinks = 40;

// What a name stands for, so that two names of one file are seen as one:
// an existing file by its device and inode (hard links, symlinks, "./",
// "$PWD/", "link/.." alike), a new one by its folder with every link
// followed and its name. A dangling symlink stands for the file it will
// create, as the output is written. Standard input and output are none.
std::string Identity(const std::string& name) {
  if (name == kStandardStream) return std::string();
  struct stat status {};
  if (stat(name.c_str(), &status) == 0) {
    return "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }
  fs::path target = name;
  for (int hop = 0; hop < kMaxSymlinks && lstat(target.c_str(), &status) == 0 &&
                    S_ISLNK(status.st_mode);
       ++hop) {
    std::string link(PATH_MAX, '\0');
    const ssize_t length = readlink(target.c_str(), link.data(), link.size());
    if (length < 0) break;
    link.resize(static_cast<size_t>(length));
    target = target.parent_path() / link;
  }
  std::error_code error;
  const fs::path folder = fs::weakly_canonical(fs::absolute(target).parent_path(), error);
  return "name " + (error ? fs::absolute(target).lexically_normal() : folder / target.filename())
                       .string();
}

// "-o out/" names a folder, made when missing (its parents too); so does a
// pattern's folder ("-o out/%s.png"), each output's own. A bare pattern
// writes beside each input, in a folder that is there or names no input.
// Made once the plan is sound.
void CreateFolders(const ResizeRequest& request, const std::vector<FileJob>& jobs) {
  std::vector<fs::path> folders;
  if (IsPattern(request.output) && fs::path(request.output).has_parent_path()) {
    for (const FileJob& job : jobs) folders.push_back(fs::path(job.output).parent_path());
  } else if (!request.output.empty() && request.output.back() == '/') {
    folders.push_back(request.output);
  }
  for (const fs::path& folder : folders) {
    std::error_code error;
    if (folder.empty() || fs::is_directory(folder, error)) continue;
    fs::create_directories(folder, error);
    if (error) {
      throw UsageError("-o: cannot create the folder " + Quoted(folder.string()) + " (" +
                       error.message() + ")");
    }
  }
}

// Two inputs for one output, or an output over another input (read before
// or after it is written, as the batch's order falls), are refused before
// anything runs. An output over its own input is the one-file case: the
// input is read before the output is written.
void CheckOutputsApart(const std::vector<FileJob>& jobs) {
  std::map<std::string, const FileJob*> inputOf;   // an input's identity
  std::map<std::string, const FileJob*> outputOf;  // an output's identity
  for (const FileJob& job : jobs) {
    const std::string input = Identity(job.input);
    if (!input.empty()) inputOf.emplace(input, &job);
  }
  for (const FileJob& job : jobs) {
    const std::string output = Identity(job.output);
    if (output.empty()) continue;
    const auto [entry, fresh] = outputOf.emplace(output, &job);
    if (!fresh) {
      throw UsageError(entry->second->input + " and " + job.input + " would both be written to " +
                       job.output);
    }
    const auto reader = inputOf.find(output);
    if (reader != inputOf.end() && reader->first != Identity(job.input)) {
      throw UsageError(job.input + " would be written to " + job.output +
                       ", which is another input of the batch; choose an -o that names no input");
    }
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
      throw UsageError("writing to standard output (-) needs --format " +
                       imageio::FormatKeywordList());
    }
  }
}

}  // namespace

std::vector<std::string> ReadInputList(const std::string& path) {
  std::ifstream file;
  if (path != kStandardStream) {
    file.open(path);
    if (!file) throw imageio::ImageError(path + ": cannot read the input list");
  }
  std::istream& in = path == kStandardStream ? std::cin : file;
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names.push_back(line);
  }
  if (in.bad()) throw imageio::ImageError(path + ": cannot read the input list");
  return names;
}

namespace {

// An option of the writers that no output's format takes is a mistake
// worth saying: its record decides. --quality is for the lossy writers,
// which a lossless WebP is not.
void RefuseUnusedOptions(const ResizeRequest& request, const std::vector<FileJob>& jobs) {
  const auto any = [&jobs](bool imageio::FormatOptions::*option) {
    return std::any_of(jobs.begin(), jobs.end(), [option](const FileJob& job) {
      return imageio::FormatOf(job.format).options.*option;
    });
  };
  const auto lossy = [&request](const FileJob& job) {
    const imageio::FormatOptions& options = imageio::FormatOf(job.format).options;
    return options.quality && !(options.lossless && request.lossless);
  };
  if (request.qualityGiven && std::none_of(jobs.begin(), jobs.end(), lossy)) {
    throw UsageError("--quality sets the quality of lossy " +
                     imageio::FormatNamesTaking(&imageio::FormatOptions::quality) +
                     " output, and no output is one; drop it");
  }
  if (request.lossless && !any(&imageio::FormatOptions::lossless)) {
    throw UsageError("--lossless is for " +
                     imageio::FormatNamesTaking(&imageio::FormatOptions::lossless) +
                     " output, and no output is one; drop it");
  }
  if (request.palette && !any(&imageio::FormatOptions::palette)) {
    throw UsageError("--palette is for " +
                     imageio::FormatNamesTaking(&imageio::FormatOptions::palette) +
                     " output, and no output is one; drop it");
  }
  if (request.dither && !any(&imageio::FormatOptions::dither)) {
    throw UsageError("--dither is for " +
                     imageio::FormatNamesTaking(&imageio::FormatOptions::dither) +
                     " output, and no output is one; drop it");
  }
  // A format whose palette is optional (PNG) makes one, and so dithers,
  // only with --palette.
  const auto makesPalette = [&request](const FileJob& job) {
    const imageio::FormatOptions& options = imageio::FormatOf(job.format).options;
    return options.dither && (request.palette || !options.palette);
  };
  if (request.dither && std::none_of(jobs.begin(), jobs.end(), makesPalette)) {
    throw UsageError("--dither diffuses the error of a palette made for the image, and " +
                     imageio::FormatNamesTaking(&imageio::FormatOptions::palette) +
                     " output makes one only with --palette; give --palette too, or drop --dither");
  }
  if ((request.png.compression || request.png.filter) &&
      !any(&imageio::FormatOptions::compression)) {
    throw UsageError("--compression and --filter are for " +
                     imageio::FormatNamesTaking(&imageio::FormatOptions::compression) +
                     " output, and no output is one; drop them");
  }
}

}  // namespace

std::vector<FileJob> PlanFiles(const ResizeRequest& request) {
  if (request.inputs.empty()) throw UsageError("no input files given");
  CheckStandardStreams(request);
  std::vector<FileJob> jobs;
  for (const std::string& input : request.inputs) {
    FileJob job;
    job.input = input;
    job.output = OutputFor(request, input);
    job.format = imageio::ChooseOutputFormat(job.output, request.formatName);
    jobs.push_back(job);
  }
  CheckOutputsApart(jobs);
  RefuseUnusedOptions(request, jobs);
  CreateFolders(request, jobs);
  return jobs;
}

}  // namespace velbrook::cli
