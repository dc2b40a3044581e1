// Text for the user's terminal. File names and bytes read from files may
// hold anything, terminal escape sequences included; whatever of them
// reaches a message goes through Printable first.
#pragma once

#include <string>
#include <string_view>

namespace velbrook::imageio {

// `bytes` with every byte that is not printable written as \xHH: control
// characters, DEL, C1 controls and bytes that are not valid UTF-8.
// Printable ASCII and printable UTF-8 characters stay as they are, so the
// result is unchanged by a second pass.
std::string Printable(std::string_view bytes);

// Warnings about an input that is read all the same (one line each, without
// a trailing newline). They go to the sink that the program sets; without
// one they are dropped.
using WarningSink = void (*)(const std::string& line);
void SetWarningSink(WarningSink sink);
void Warn(const std::string& line);

}  // namespace velbrook::imageio
