// Escaping for the terminal, and the warning sink.
#include "Messages.h"

#include <cstdint>
#include <cstdio>

namespace velbrook::imageio {

namespace {

WarningSink gWarningSink = nullptr;

void AppendEscaped(std::string& out, uint8_t byte) {
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02x", byte);
  out += text;
}

// Invisible characters that change how the text around them shows: zero
// widths, line and paragraph separators, direction overrides, the byte
// order mark, interlinear annotation.
bool IsFormatCharacter(uint32_t code) {
  return (code >= 0x200B && code <= 0x200F) || (code >= 0x2028 && code <= 0x202E) ||
         (code >= 0x2060 && code <= 0x206F) || code == 0xFEFF ||
         (code >= 0xFFF9 && code <= 0xFFFB);
}

// The length of the valid UTF-8 sequence of two to four bytes at `at` that
// encodes a printable character (not a C1 control, a surrogate, a format
// character or overlong), or 0.
size_t PrintableSequence(std::string_view bytes, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[at + i]); };
  const uint8_t lead = byte(0);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > bytes.size()) return 0;
  uint32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF) return 0;
  if (code < 0xA0 || (code >= 0xD800 && code < 0xE000) || IsFormatCharacter(code)) return 0;
  return length;
}

}  // namespace

std::string Printable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<uint8_t>(bytes[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++at;
    } else if (const size_t length = PrintableSequence(bytes, at)) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      AppendEscaped(out, byte);
      ++at;
    }
  }
  return out;
}

void SetWarningSink(WarningSink sink) { gWarningSink = sink; }

void Warn(const std::string& line) {
  if (gWarningSink != nullptr) gWarningSink(line);
}

}  // namespace velbrook::imageio
