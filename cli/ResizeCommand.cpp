// Both commands: parse the request, plan the outputs, load the module once
// (resize), then resize the files.
#include "ResizeCommand.h"

#include <iostream>
#include <optional>

#include "BatchRun.h"
#include "CommandLine.h"
#include "FilePlan.h"
#include "ModuleLoader.h"
#include "ModuleLocation.h"
#include "ModuleSession.h"
#include "velbrook/Version.h"

namespace velbrook::cli {

namespace {

int Run(Resampler resampler, const std::vector<std::string>& words) {
  std::optional<ResizeRequest> request = ParseCommandLine(resampler, words, std::cout);
  // An empty request means parsing left nothing to run, which counts as success.
  if (!request) return 0;
  if (request->inputList) {
    // Names from the list are appended before planning, so PlanFiles sees them together with the
    // other inputs.
    for (std::string& name : ReadInputList(*request->inputList)) {
      request->inputs.push_back(std::move(name));
    }
  }
  const std::vector<FileJob> files = PlanFiles(*request);
  // Declared outside the branch so that the loaded module outlives RunFiles, which is handed its
  // entry point. For the engine it stays unloaded, and ResizeFile does not use the entry on that
  // path. Planning comes first, so a request it refuses costs no module load.
  velbrook::host::LoadedModule module;
  if (resampler == Resampler::kModule) {
    LoadModule(request->module.empty() ? DefaultModulePath() : request->module, module);
  }
  const std::string prefix =
      std::string("velbrook ") + (resampler == Resampler::kModule ? "resize" : "resample") + ": ";
  return RunFiles(*request, files, module.entry(), prefix);
}

}  // namespace

int PrintVersion(std::ostream& out) {
  // Written before the module is loaded, so the program and engine versions appear even when that
  // load fails.
  out << "velbrook " << VELBROOK_VERSION << " (engine library " << velbrook::Version() << ")\n";
  velbrook::host::LoadedModule module;
  LoadModule(DefaultModulePath(), module);
  out << "module " << ModuleVersion(module.entry()) << " (" << DefaultModulePath().string()
      << ")\n";
  return 0;
}

int RunResize(const std::vector<std::string>& words) { return Run(Resampler::kModule, words); }

int RunResample(const std::vector<std::string>& words) {
  return Run(Resampler::kEngine, words);
}

}  // namespace velbrook::cli
