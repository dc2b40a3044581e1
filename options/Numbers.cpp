// Strict decimal conversion: digits are read one by one, so no library
// routine can accept a form the user did not mean.
#include "Numbers.h"

#include <cctype>

namespace velbrook::options {

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool AllDigits(const std::string& text) {
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return !text.empty();
}

UsageError OutOfRange(const std::string& option, int64_t low, int64_t high) {
  return UsageError(option + " must be from " + std::to_string(low) + " to " +
                    std::to_string(high));
}

// Digits of at most 12 places (far beyond any bound we check) before the
// point, so the running value cannot overflow.
constexpr size_t kMaxWholeDigits = 12;

}  // namespace

std::string Quoted(const std::string& text) {
  return "'" + (text.size() > 40 ? text.substr(0, 40) + "..." : text) + "'";
}

int32_t WholeNumber(const std::string& option, const std::string& text, int32_t low,
                    int32_t high) {
  if (!AllDigits(text)) {
    // A minus sign makes a number out of range, not a typing error.
    if (!text.empty() && text[0] == '-' && AllDigits(text.substr(1))) throw OutOfRange(option, low, high);
    throw UsageError(option + ": " + Quoted(text) + " is not a whole number");
  }
  const size_t first = text.find_first_not_of('0');
  if (first != std::string::npos && text.size() - first > kMaxWholeDigits) {
    throw OutOfRange(option, low, high);
  }
  const int64_t value = first == std::string::npos ? 0 : std::stoll(text.substr(first));
  if (value < low || value > high) throw OutOfRange(option, low, high);
  return static_cast<int32_t>(value);
}

Decimal DecimalNumber(const std::string& option, const std::string& text, int64_t low,
                      int64_t high) {
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  const bool valid = (whole.empty() || AllDigits(whole)) && (fraction.empty() || AllDigits(fraction)) &&
                     !(whole.empty() && fraction.empty());
  if (!valid) throw UsageError(option + ": " + Quoted(text) + " is not a decimal number");
  if (fraction.size() > static_cast<size_t>(kMaxDecimalPlaces)) {
    throw UsageError(option + ": " + Quoted(text) + " has more than " +
                     std::to_string(kMaxDecimalPlaces) + " decimal places");
  }
  Decimal decimal;
  const size_t first = whole.find_first_not_of('0');
  if (first != std::string::npos && whole.size() - first > kMaxWholeDigits) {
    throw OutOfRange(option, low, high);
  }
  const int64_t integral = first == std::string::npos ? 0 : std::stoll(whole.substr(first));
  decimal.numerator = integral;
  for (char c : fraction) {
    decimal.numerator = decimal.numerator * 10 + (c - '0');
    decimal.denominator *= 10;
  }
  if (decimal.numerator < low * decimal.denominator ||
      decimal.numerator > high * decimal.denominator) {
    throw OutOfRange(option, low, high);
  }
  return decimal;
}

}  // namespace velbrook::options
