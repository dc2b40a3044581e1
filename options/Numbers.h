// Numbers as users type them in option values: decimal digits only, with no
// sign, spaces, exponent, hexadecimal or trailing text, so that "0x32" or
// "1e3" is refused rather than read as something else. Every problem is a
// UsageError that names the option.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace velbrook::options {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A value shortened for a message, in quotes.
std::string Quoted(const std::string& text);

// `text` as a whole number from `low` to `high`.
int32_t WholeNumber(const std::string& option, const std::string& text, int32_t low,
                    int32_t high);

// An exact decimal: numerator / denominator, the denominator a power of ten.
struct Decimal {
  int64_t numerator = 0;
  int64_t denominator = 1;
  double Value() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
};

// The most digits after the point a decimal keeps; more are refused, since
// they could change no pixel count up to 32767.
constexpr int kMaxDecimalPlaces = 6;

// `text` ("50", "12.5", ".5") as an exact decimal from `low` to `high`.
Decimal DecimalNumber(const std::string& option, const std::string& text, int64_t low,
                      int64_t high);

}  // namespace velbrook::options
