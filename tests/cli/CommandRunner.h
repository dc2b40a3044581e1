// Running the real velbrook program from a test, as a user's shell would:
// with its output in files, or with stdout and stderr on a pseudo-terminal
// (where the progress line appears) and a Ctrl-C sent when the output shows
// a chosen moment. Each test gets a fresh folder for its files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct Outcome {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;     // the signal that ended it, else 0
  std::string out;
  std::string err;  // on a terminal: everything it printed
};

// Runs VELBROOK_PROGRAM with `words`, stdin from the file `input`, in the
// folder `directory` (empty: the test's own working folder).
Outcome RunVelbrook(const std::vector<std::string>& words,
                    const std::string& input = "/dev/null",
                    const std::string& directory = "");

// Runs it with stdout and stderr on a new pseudo-terminal. After each read
// of its output `interruptWhen` sees all of it so far; the first time it
// answers true the program gets SIGINT, as from Ctrl-C.
Outcome RunVelbrookOnTerminal(
    const std::vector<std::string>& words,
    const std::function<bool(const std::string&)>& interruptWhen);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path,
                const std::vector<uint8_t>& bytes);

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const;
  // The folder's entries other than `keep`: what a run left behind.
  std::vector<std::string> Others(const std::vector<std::string>& keep) const;
  Outcome Run(const std::vector<std::string>& words) const {
    return RunVelbrook(words);
  }

  std::filesystem::path folder_;
};
