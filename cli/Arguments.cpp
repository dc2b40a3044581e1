// Option scanning and strict number conversion: the whole word must be the
// number, with no sign games, spaces or trailing text.
#include "Arguments.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// The bounds arrive as text, so Integer and Real can share this wording while each formats its own
// number type.
std::string OutOfRange(const std::string& name, const std::string& low, const std::string& high) {
  return "--" + name + " must be from " + low + " to " + high;
}

// Quotes a typed word for a message and cuts it after 40 bytes: a 50-byte word shows its first 40
// and three dots.
std::string Shown(const std::string& text) {
  return "'" + (text.size() > 40 ? text.substr(0, 40) + "..." : text) + "'";
}

}  // namespace

Arguments::Arguments(const std::vector<std::string>& words,
                     const std::set<std::string>& valueOptions,
                     const std::set<std::string>& flags) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A lone "-" or "--" is under three characters and "-x" lacks the second dash, so all of these
    // count as positional words.
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
      positional_.push_back(word);
      continue;
    }
    const size_t equals = word.find('=');
    // In "--width=30" the = is at index 7, so the name is the 5 characters from index 2.
    const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    // A flag written with = falls through to the valueOptions test below, so a name known only as
    // a flag is then refused as unknown.
    if (flags.count(name) != 0 && equals == std::string::npos) {
      flagsSeen_.insert(name);
      continue;
    }
    if (valueOptions.count(name) == 0) throw UsageError("unknown option " + Shown(word));
    if (values_.count(name) != 0) throw UsageError("--" + name + " is given twice");
    if (equals != std::string::npos) {
      values_[name] = word.substr(equals + 1);
    } else if (i + 1 < words.size()) {
      // The next word is the value whatever it looks like, so "--beta -5" reads -5; the increment
      // keeps the loop from reading it again.
      values_[name] = words[++i];
    } else {
      throw UsageError("--" + name + " needs a value");
    }
  }
}

bool Arguments::Has(const std::string& name) const {
  return flagsSeen_.count(name) != 0 || values_.count(name) != 0;
}

std::optional<std::string> Arguments::Value(const std::string& name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

int32_t Arguments::Integer(const std::string& name, int32_t fallback, int32_t low,
                           int32_t high) const {
  const std::optional<std::string> text = Value(name);
  if (!text) return fallback;
  const char* begin = text->c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  // strtoll itself skips leading spaces and takes a plus sign; testing the first character refuses
  // both.
  const bool digitsOnly = !text->empty() && (std::isdigit(static_cast<unsigned char>((*text)[0])) ||
                                             (*text)[0] == '-');
  if (!digitsOnly || end != begin + text->size()) {
    throw UsageError("--" + name + ": " + Shown(*text) + " is not a whole number");
  }
  // The range is compared as long long, before the cast, so 4294967297 is refused instead of
  // narrowing to 1.
  if (errno == ERANGE || value < low || value > high) {
    throw UsageError(OutOfRange(name, std::to_string(low), std::to_string(high)));
  }
  return static_cast<int32_t>(value);
}

double Arguments::Real(const std::string& name, double fallback, double low, double high) const {
  const std::optional<std::string> text = Value(name);
  if (!text) return fallback;
  const char* begin = text->c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  const bool startsWell = !text->empty() && (std::isdigit(static_cast<unsigned char>((*text)[0])) ||
                                             (*text)[0] == '-' || (*text)[0] == '.');
  // The finite test catches what the first character lets through: "-inf", and "1e999", which
  // overflows to infinity.
  if (!startsWell || end != begin + text->size() || !std::isfinite(value)) {
    throw UsageError("--" + name + ": " + Shown(*text) + " is not a number");
  }
  if (value < low || value > high) {
    throw UsageError(OutOfRange(name, std::to_string(static_cast<int>(low)),
                                std::to_string(static_cast<int>(high))));
  }
  return value;
}
