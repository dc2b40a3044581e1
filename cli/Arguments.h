// Command-line arguments of one subcommand: positional words and
// "--name value" (or "--name=value") options, with checked conversions.
// Every problem is a UsageError whose message is one line for the user.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Arguments {
 public:
  // `valueOptions` take a value; `flags` (such as "help") do not. Names are
  // given without the leading "--".
  Arguments(const std::vector<std::string>& words,
            const std::set<std::string>& valueOptions,
            const std::set<std::string>& flags);

  const std::vector<std::string>& Positional() const { return positional_; }
  bool Has(const std::string& name) const;
  std::optional<std::string> Value(const std::string& name) const;

  // The option's value as a whole number or a finite number within
  // [low, high], or `fallback` when the option is absent.
  int32_t Integer(const std::string& name, int32_t fallback, int32_t low, int32_t high) const;
  double Real(const std::string& name, double fallback, double low, double high) const;

 private:
  std::vector<std::string> positional_;
  std::map<std::string, std::string> values_;
  std::set<std::string> flagsSeen_;
};
