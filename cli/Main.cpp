// The velbrook command line: dispatches to a subcommand from the table below
// and turns its errors into one line on stderr and an exit code.
#include <iomanip>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "Arguments.h"
#include "Image.h"
#include "ResampleCommand.h"
#include "ResizeCommand.h"

namespace {

// Exit codes: 0 done; 2 bad input (arguments or files); 1 anything else.
constexpr int ExitFailure = 1;
constexpr int ExitBadInput = 2;

struct Command {
  const char* name;
  const char* summary;
  const char* const* help;
  int (*run)(const std::vector<std::string>& words);
};

const Command Commands[] = {
    {"resample", "resize an image file with the engine directly", &ResampleHelp, RunResample},
    {"resize", "resize an image file through the plug-in module", &ResizeHelp, RunResize},
};

void PrintHelp(std::ostream& stream) {
  stream << "usage: velbrook COMMAND [ARGS]\n\ncommands:\n";
  for (const Command& command : Commands) {
    stream << "  " << std::left << std::setw(12) << command.name << command.summary << "\n";
  }
  stream << "\nRun 'velbrook COMMAND --help' for a command's options.\n";
}

int Fail(const std::string& prefix, const std::string& message, int code) {
  std::cerr << prefix << message << "\n";
  return code;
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
    if (words[0] != command.name) continue;
    const std::string prefix = std::string("velbrook ") + command.name + ": ";
    try {
      return command.run(std::vector<std::string>(words.begin() + 1, words.end()));
    } catch (const UsageError& error) {
      return Fail(prefix, error.what(), ExitBadInput);
    } catch (const ImageError& error) {
      return Fail(prefix, error.what(), ExitBadInput);
    } catch (const std::invalid_argument& error) {
      return Fail(prefix, error.what(), ExitBadInput);
    } catch (const std::bad_alloc&) {
      return Fail(prefix, "not enough memory for this image", ExitFailure);
    } catch (const std::exception& error) {
      return Fail(prefix, error.what(), ExitFailure);
    }
  }
  return Fail("velbrook: ", "unknown command '" + words[0].substr(0, 40) + "'; run 'velbrook --help'",
              ExitBadInput);
}
