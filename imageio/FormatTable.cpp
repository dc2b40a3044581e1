// The table of formats, and everything read from it.
#include <algorithm>
#include <cctype>

#include "FormatRecords.h"

namespace velbrook::imageio {

namespace {

// Finds a format by keyword, extension, path or first bytes, and words lists of format names, all
// from the one vector that ImageFormats() returns. Searches walk it from the front and take the
// first match, and lists come out in its order, so moving an entry can change both. Names and
// paths are matched without regard to case and only to formats that can be written; contents are
// matched to all.
bool SameWord(const std::string& a, const char* b) {
  const std::string other(b);
  return a.size() == other.size() &&
         std::equal(a.begin(), a.end(), other.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// "a, b or c" from the table's formats (its written formats only, when
// asked; those that hold `what`, when given), each as `entry` words it.
template <typename Entry>
std::string ListOf(Entry entry, bool writtenOnly = false,
                   const bool FormatHolds::*what = nullptr) {
  std::vector<const FormatRecord*> formats;
  for (const FormatRecord* record : ImageFormats()) {
    if ((record->writes || !writtenOnly) && (what == nullptr || record->holds.*what)) {
      formats.push_back(record);
    }
  }
  std::string list;
  for (size_t i = 0; i < formats.size(); ++i) {
    // With three formats, i = 1 puts ", " and i = 2, the last, puts " or "; a single format gets
    // no separator and none gives an empty string.
    if (i > 0) list += i + 1 == formats.size() ? " or " : ", ";
    list += entry(*formats[i]);
  }
  return list;
}

}  // namespace

const std::vector<const FormatRecord*>& ImageFormats() {
  // Only addresses are stored, so building the list reads no record and does not depend on the
  // records in other files being initialised yet.
  static const std::vector<const FormatRecord*> formats = {
      &kPngRecord,  &kJpegRecord, &kWebpRecord, &kTiffRecord, &kHeicRecord, &kAvifRecord,
      &kJxlRecord,  &kGifRecord,  &kBmpRecord,  &kPpmRecord,  &kPamRecord,
  };
  return formats;
}

const FormatRecord& FormatOf(ImageFormat format) {
  for (const FormatRecord* record : ImageFormats()) {
    if (record->format == format) return *record;
  }
  // Reached only when an ImageFormat value has no entry in the table, a programming error rather
  // than bad input.
  throw std::logic_error("a format without a record");
}

const char* FormatName(ImageFormat format) { return FormatOf(format).name; }

std::optional<ImageFormat> ParseImageFormat(const std::string& name) {
  for (const FormatRecord* record : ImageFormats()) {
    // The GIF record has `writes` false, so "gif" gives nullopt here although its contents are
    // recognised.
    if (!record->writes) continue;
    if (SameWord(name, record->keyword)) return record->format;
    for (const char* extension : record->extensions) {
      if (SameWord(name, extension)) return record->format;
    }
  }
  return std::nullopt;
}

std::optional<ImageFormat> FormatFromExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of("/\\");
  // A dot before the last separator belongs to a directory: in "out.d/image" the dot is at 3 and
  // the slash at 5, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return std::nullopt;
  }
  const std::string extension = path.substr(dot + 1);
  for (const FormatRecord* record : ImageFormats()) {
    if (!record->writes) continue;
    for (const char* known : record->extensions) {
      if (SameWord(extension, known)) return record->format;
    }
  }
  return std::nullopt;
}

std::optional<ImageFormat> FormatFromContents(const uint8_t* bytes, size_t size) {
  // Recognisers may copy what they are given, as GIF's does into a vector, so a large input is cut
  // to its start first.
  const size_t start = std::min(size, kSignatureBytes);
  for (const FormatRecord* record : ImageFormats()) {
    if (record->recognises(bytes, start)) return record->format;
  }
  return std::nullopt;
}

std::optional<ImageFormat> FormatFromContents(const std::vector<uint8_t>& bytes) {
  return FormatFromContents(bytes.data(), bytes.size());
}

std::string FormatNameList() {
  return ListOf([](const FormatRecord& record) { return std::string(record.name); });
}

std::string FormatKeywordList() {
  return ListOf([](const FormatRecord& record) { return std::string(record.keyword); }, true);
}

std::string FormatExtensionList() {
  // front() needs every written format to list at least one extension; ListOf drops the others
  // before calling this.
  return ListOf(
      [](const FormatRecord& record) { return std::string(".") + record.extensions.front(); }, true);
}

std::string FormatNamesTaking(bool FormatOptions::*option) {
  std::vector<std::string> names;
  for (const FormatRecord* record : ImageFormats()) {
    // Unlike ListOf, this does not look at `writes`, and it joins the last name with "and".
    if (record->options.*option) names.emplace_back(record->name);
  }
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
    list += names[i];
  }
  return list;
}

std::string FormatNamesHolding(bool FormatHolds::*what) {
  return ListOf([](const FormatRecord& record) { return std::string(record.name); }, true, what);
}

}  // namespace velbrook::imageio
