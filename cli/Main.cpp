// The velbrook command line: dispatches to a subcommand from the table below
// and turns its errors into one line on stderr and an exit code.
#include <iomanip>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "Image.h"
#include "Interrupt.h"
#include "Messages.h"
#include "Numbers.h"
#include "OutputFile.h"
#include "ResizeCommand.h"

namespace {

// Exit codes: 0 done; 2 bad input (the arguments, the input file, the
// output's name or folder); 1 a failure while running (the module, memory,
// writing the output); 128 + n after signal n (InterruptedExitCode).
constexpr int ExitFailure = 1;
constexpr int ExitBadInput = 2;

struct Command {
  const char* name;
  const char* summary;
  int (*run)(const std::vector<std::string>& words);
};

const Command Commands[] = {
    {"resample", "resize image files with the engine directly", RunResample},
    {"resize", "resize image files through the plug-in module", RunResize},
};

void PrintHelp(std::ostream& stream) {
  stream << "usage: velbrook COMMAND [ARGS]\n\ncommands:\n";
  for (const Command& command : Commands) {
    stream << "  " << std::left << std::setw(12) << command.name << command.summary << "\n";
  }
  stream << "\nRun 'velbrook COMMAND --help' for a command's options.\n";
}

// The message may quote file names and bytes from files.
int Fail(const std::string& prefix, const std::string& message, int code) {
  std::cerr << prefix << Printable(message) << "\n";
  return code;
}

std::string gCommandPrefix = "velbrook: ";

void PrintWarning(const std::string& line) {
  std::cerr << gCommandPrefix << "warning: " << Printable(line) << "\n";
}

// After a signal, whatever failed failed because of it (a read or write
// cut short by EINTR, the module stopped early).
int FailOrInterrupted(const std::string& prefix, const std::string& message, int code) {
  if (!InterruptWatch::Requested()) return Fail(prefix, message, code);
  const int signal = InterruptWatch::Signal();
  return Fail(prefix, "interrupted by " + SignalName(signal), InterruptedExitCode(signal));
}

int Run(const Command& command, const std::vector<std::string>& words) {
  const std::string prefix = std::string("velbrook ") + command.name + ": ";
  gCommandPrefix = prefix;
  SetWarningSink(PrintWarning);
  const InterruptWatch watch;
  try {
    return command.run(words);
  } catch (const Interrupted& interrupted) {
    return Fail(prefix, interrupted.what(), InterruptedExitCode(interrupted.signal));
  } catch (const UsageError& error) {
    return FailOrInterrupted(prefix, error.what(), ExitBadInput);
  } catch (const ImageError& error) {
    return FailOrInterrupted(prefix, error.what(), ExitBadInput);
  } catch (const std::invalid_argument& error) {
    return FailOrInterrupted(prefix, error.what(), ExitBadInput);
  } catch (const OutputError& error) {
    return FailOrInterrupted(prefix, error.what(), ExitFailure);
  } catch (const std::bad_alloc&) {
    return FailOrInterrupted(prefix, "not enough memory for this image", ExitFailure);
  } catch (const std::exception& error) {
    return FailOrInterrupted(prefix, error.what(), ExitFailure);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) return Fail("velbrook: ", "no command given; run 'velbrook --help'", ExitBadInput);
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    PrintHelp(std::cout);
    return 0;
  }
  for (const Command& command : Commands) {
    if (words[0] == command.name) {
      return Run(command, std::vector<std::string>(words.begin() + 1, words.end()));
    }
  }
  return Fail("velbrook: ", "unknown command '" + words[0].substr(0, 40) + "'; run 'velbrook --help'",
              ExitBadInput);
}
