// The velbrook command line: dispatches to a subcommand from the table below
// and turns its errors into one line on stderr and an exit code.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iomanip>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "Failure.h"
#include "Interrupt.h"
#include "Messages.h"
#include "ProgressBar.h"
#include "QuietStandardError.h"
#include "ResizeCommand.h"

namespace velbrook::cli {
namespace {

struct Command {
  const char* name;
  const char* summary;
  // Takes the words after the command's name and returns the program's exit code.
  int (*run)(const std::vector<std::string>& words);
};

// PrintHelp lists this table and main dispatches from it, so a new row is enough to add a command
// to both.
const Command Commands[] = {
    {"resample", "resize image files with the engine directly", RunResample},
    {"resize", "resize image files through the plug-in module", RunResize},
};

void PrintHelp(std::ostream& stream) {
  stream << "examples:\n"
            "  velbrook resize photo.jpg half.jpg --scale 50%\n"
            "  velbrook resize photo.jpg small.jpg --size 800x600\n"
            "  velbrook resize *.jpg -o small/ --size '1024x1024>'\n"
            "\n"
            "usage: velbrook COMMAND [ARGS]\n       velbrook --version\n\ncommands:\n";
  for (const Command& command : Commands) {
    // setw pads only the next item, the name: "resize" gets six spaces after it. A name of 12 or
    // more characters would touch its summary.
    stream << "  " << std::left << std::setw(12) << command.name << command.summary << "\n";
  }
  stream << "\nRun 'velbrook COMMAND --help' for a command's options.\n";
}

// A standard stream the caller closed (`2>&-`) becomes /dev/null: else the
// first file opened takes its number, and our lines, or a decoder's stderr
// pointed away while it works, would land on that file.
void OpenClosedStandardStreams() {
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != stream) {
      dup2(null, stream);
      close(null);
    }
  }
}

// The message may quote file names and bytes from files.
int Fail(const std::string& prefix, const std::string& message, int code) {
  std::cerr << prefix << imageio::Printable(message) << "\n";
  return code;
}

// PrintWarning is installed as a plain function and can carry no state, so the running command's
// prefix reaches it through this global. Run sets it before installing the sink.
std::string gCommandPrefix = "velbrook: ";

void PrintWarning(const std::string& line) {
  std::cerr << gCommandPrefix << "warning: " << imageio::Printable(line) << "\n";
}

// An interruption that ends the process at once, told as any failure is.
void TellInterrupted(const std::string& message) {
  ProgressBar::ClearDrawn();
  Fail(gCommandPrefix, message, 0);
  std::cerr.flush();
}

int Run(const Command& command, const std::vector<std::string>& words) {
  const std::string prefix = std::string("velbrook ") + command.name + ": ";
  gCommandPrefix = prefix;
  imageio::SetWarningSink(PrintWarning);
  const InterruptWatch watch;
  InterruptWatch::SetTeller(TellInterrupted);
  try {
    return command.run(words);
  } catch (...) {
    const Failure failure = CurrentFailure();
    return Fail(prefix, failure.message, failure.exitCode);
  }
}

}  // namespace
}  // namespace velbrook::cli

int main(int argc, char** argv) {
  using namespace velbrook::cli;
  OpenClosedStandardStreams();
  velbrook::imageio::SetStandardErrorOurs(true);
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) return Fail("velbrook: ", "no command given; run 'velbrook --help'",
                                 velbrook::imageio::kExitBadInput);
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    PrintHelp(std::cout);
    return 0;
  }
  if (words[0] == "--version") {
    try {
      return PrintVersion(std::cout);
    } catch (...) {
      const Failure failure = CurrentFailure();
      return Fail("velbrook: ", failure.message, failure.exitCode);
    }
  }
  for (const Command& command : Commands) {
    if (words[0] == command.name) {
      return Run(command, std::vector<std::string>(words.begin() + 1, words.end()));
    }
  }
  return Fail("velbrook: ", "unknown command '" + words[0].substr(0, 40) + "'; run 'velbrook --help'",
              velbrook::imageio::kExitBadInput);
}
