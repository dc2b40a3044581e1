// Both commands: parse the request, load the module once (resize), then
// resize each file.
#include "ResizeCommand.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "CommandLine.h"
#include "ModuleLoader.h"
#include "ModuleLocation.h"
#include "ModuleSession.h"
#include "ResizeFile.h"

namespace {

void LoadModule(const ResizeRequest& request, vbhost::LoadedModule& module) {
  const std::filesystem::path file =
      request.module.empty() ? DefaultModulePath() : request.module;
  if (!module.Load(file)) {
    throw ModuleError("cannot load the module " + file.string() + ": " + module.error() +
                      " (build it, or name it with --module)");
  }
}

int Run(Resampler resampler, const std::vector<std::string>& words) {
  const std::optional<ResizeRequest> request = ParseCommandLine(resampler, words, std::cout);
  if (!request) return 0;
  const FileJob job{request->inputs[0], request->output,
                    ChooseOutputFormat(request->output, request->formatName)};
  vbhost::LoadedModule module;
  if (resampler == Resampler::kModule) LoadModule(*request, module);

  ResizeWatch watch(request->quiet);
  ResizeFile(*request, job, module.entry(), watch);
  return 0;
}

}  // namespace

int RunResize(const std::vector<std::string>& words) { return Run(Resampler::kModule, words); }

int RunResample(const std::vector<std::string>& words) {
  return Run(Resampler::kEngine, words);
}
