// CLI11 gathers the words; every value is converted here, after parsing, so
// that numbers are decimal only and each message names its option.
#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <utility>

#include "ImageFile.h"

namespace velbrook::cli {

using options::Quoted;
using options::UsageError;

namespace {

// Each option's value as typed; empty vectors for options not given.
struct TypedWords {
  // Words that CLI11 matched to no option, in the order typed; ParseCommandLine later appends the
  // words that followed "--". This is the one list where several entries are normal.
  std::vector<std::string> files;
  // Vectors rather than single strings, so that a second occurrence of an option is kept and One
  // can refuse it instead of one value silently winning.
  std::vector<std::string> width, height, scale, size, format, quality, limitPixels;
  std::vector<std::string> output, inputList, jobs;
  std::vector<std::string> sharpness, module;      // resize
  std::vector<std::string> kernel, radius, beta;  // resample
  std::vector<std::string> background;
  std::vector<std::string> compression, filter;  // PNG output
  bool noEnlarge = false;
  bool noRotate = false;
  bool strip = false;
  bool stripAll = false;
  bool lossless = false;
  bool palette = false;
  bool dither = false;
  bool toSrgb = false;
  bool quiet = false;
  bool help = false;
};

// The help text spells out this range by itself (kResampleOptionsHelp says 1 to 50), so a change
// here needs the same change there. The same goes for kMaxBeta and its 0 to 50.
constexpr int32_t kMaxRadius = 50;
// More files at once than any machine has processors for gains nothing.
constexpr int32_t kMaxJobs = 1024;
constexpr int64_t kMaxBeta = 50;

// The opening of the help for `resize`. ParseCommandLine streams it first, followed by FilesHelp
// and the shared sections, so it ends in a blank line to set off the "files:" heading. It is
// written with << and not as a printf format, so the %s and the % signs appear as they stand.
const char* const kResizeHelp =
    "examples:\n"
    "  velbrook resize photo.jpg half.jpg --scale 50%\n"
    "  velbrook resize photo.jpg small.jpg -s 800x600        fit within 800 x 600\n"
    "  velbrook resize photo.png wide.png --width 1920       the height follows\n"
    "  velbrook resize *.jpg -o small/ -s '1024x1024>'       a folder; only shrink\n"
    "  velbrook resize *.jpg -o %s_thumb.jpg -s 256x256      beside each input\n"
    "  find . -name '*.png' | velbrook resize --from-file - -o out/ --scale 25\n"
    "  velbrook resize - - --scale 50 --format jpeg < a.jpg > b.jpg\n"
    "\n"
    "usage: velbrook resize IN OUT SIZE [options]\n"
    "       velbrook resize IN... -o FOLDER|PATTERN SIZE [options]\n"
    "\n"
    "Resizes through the Velbrook plug-in module, run by velbrook's own host as\n"
    "the image editor's scripting runs it. The module is an 8-bit RGB filter;\n"
    "gray goes through it as R = G = B and comes out gray, and alpha is resized\n"
    "beside it (see --background).\n"
    "\n";

const char* const kResampleHelp =
    "examples:\n"
    "  velbrook resample photo.png half.png --scale 50 --kernel lanczos\n"
    "  velbrook resample icon.pam big.pam -s 512x512! --kernel kaiser --beta 8\n"
    "  velbrook resample *.png -o small/ -s 800x600 --kernel blackman\n"
    "\n"
    "usage: velbrook resample IN OUT SIZE [options]\n"
    "       velbrook resample IN... -o FOLDER|PATTERN SIZE [options]\n"
    "\n"
    "Resizes with the resampling engine directly, without the module, with any\n"
    "of its kernels.\n"
    "\n";

// The words of `text` in lines of at most kHelpWidth columns after a
// two-space indent, as the rest of the help is set.
constexpr size_t kHelpWidth = 72;
std::string HelpParagraph(const std::string& text) {
  std::istringstream words(text);
  std::string out;
  std::string line;
  std::string word;
  while (words >> word) {
    // The test for an empty line keeps an overlong first word from putting out a blank line ahead
    // of itself.
    if (!line.empty() && line.size() + 1 + word.size() > kHelpWidth) {
      out += "  " + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The loop writes a line only when the next word overflows it, so the last line is still pending
  // here.
  return out + "  " + line + "\n";
}

// The files section's first paragraph, from the format table: what is
// read, and the extensions that choose what is written.
// "A and B" of the table's formats that `has`.
std::string NamesOf(bool (*has)(const imageio::FormatRecord&)) {
  // Collected before joining, because the separator depends on whether a name is the last: one
  // name stands alone, two give "A or B", three give "A, B or C". No match gives an empty string.
  // `has` is a plain function pointer, so the lambdas passed in must capture nothing.
  std::vector<std::string> names;
  for (const imageio::FormatRecord* record : imageio::ImageFormats()) {
    if (has(*record)) names.emplace_back(record->name);
  }
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return list;
}

// The text is built on each call because the format names and extensions come from the format
// table: a record added there shows up in the help without an edit here.
std::string FilesHelp() {
  // A format counts as reading animations when its record has an openFrames function, and as
  // writing them when it has an openFrameWriter. The two lists are separate because a format may
  // have one without the other.
  const std::string animations =
      NamesOf([](const imageio::FormatRecord& record) { return record.openFrames != nullptr; });
  const std::string animated = NamesOf(
      [](const imageio::FormatRecord& record) { return record.openFrameWriter != nullptr; });
  std::string extensions;
  // Formats that are only read are left out, since these extensions tell the user what OUT may be
  // called. The extensions of one format are joined by "or" and the formats by commas; the table
  // holds extensions without their dot, which is added here.
  for (const imageio::FormatRecord* record : imageio::ImageFormats()) {
    if (!record->writes) continue;
    std::string names;
    for (const char* extension : record->extensions) {
      names += (names.empty() ? "." : " or .") + std::string(extension);
    }
    extensions += (extensions.empty() ? "" : ", ") + names;
  }
  return "files:\n" +
         HelpParagraph(
             "IN is a " + imageio::FormatNameList() +
             " file (told by its contents), or - for standard input: gray or colour, with or "
             "without alpha; 16-bit samples are rounded to 8. The image is turned upright from "
             "its Exif orientation first, and sizes are of the image as shown. OUT's format "
             "follows its extension (" + extensions +
             ") unless --format names one; - writes to standard output (--format required). "
             "A " + animations + " animation stays one in " + animated +
             " output, each frame resized; other outputs get its first frame. Metadata goes along where OUT has a place for it. A file appears only when "
             "complete; a FIFO, a device or a hard-linked file is written in place.");
}

// Shared by both commands and placed after FilesHelp, whose "files:" section it continues; hence
// no heading before -o. The 32767 is typed out, while ParseGeometry checks against
// imageio::kMaxImageSide, so the two have to be kept in step.
const char* const kFilesAndSizeHelp =
    "  -o, --output OUT        a file, a folder (same names; made when named\n"
    "                          with a trailing /), or a pattern where\n"
    "                          %s is the input's name without extension (beside\n"
    "                          the input unless the pattern names a folder,\n"
    "                          which is made when missing)\n"
    "  --from-file LIST        more inputs, one per line; - reads standard input\n"
    "  -j, --jobs N            files at once (default: half the processors, as\n"
    "                          each resize runs on two threads; never more than\n"
    "                          the open-file and process limits allow)\n"
    "  A batch goes on past a failed file, says which, and exits 1. Two inputs\n"
    "  for one output file, or an output that is another input, are refused\n"
    "  before anything runs, whatever names lead to them. Its files' processes\n"
    "  end with it, however it ends.\n"
    "  Options and file names mix in any order. The first -- ends the options\n"
    "  wherever it stands: every word after it is a file name, even one that\n"
    "  begins with - (one spelled as an option is refused there: write ./-q\n"
    "  for a file named -q).\n"
    "\n"
    "size (one of):\n"
    "  --scale P, --scale P%   both sides to P percent\n"
    "  -s, --size GEOMETRY     W (width, height follows), xH (height, width\n"
    "                          follows), WxH (fit within W x H, aspect kept),\n"
    "                          WxH! (exactly W x H), P%; a trailing > never enlarges\n"
    "  --width W               new width in pixels, 1 to 32767\n"
    "  --height H              new height in pixels, 1 to 32767; with only one of\n"
    "                          the two, the other keeps the aspect ratio\n"
    "  --no-enlarge            no side grows beyond the input's\n"
    "  Sides are rounded to the nearest pixel (halves up), at least 1.\n"
    "\n";

// Opens the "options:" section that kOutputOptionsHelp, WriterOptionsHelp and kLimitOptionsHelp
// carry on without headings of their own. Either this or kResampleOptionsHelp must therefore come
// before them.
const char* const kResizeOptionsHelp =
    "options:\n"
    "  --sharpness S           smoother, normal or sharper (default normal)\n"
    "  --module PATH           the module file (default: the one beside velbrook)\n";

const char* const kResampleOptionsHelp =
    "options:\n"
    "  --kernel K              lanczos, blackman, blackman-harris or kaiser\n"
    "                          (default kaiser)\n"
    "  --radius R              base kernel radius in pixels, 1 to 50 (default 4);\n"
    "                          a reduction widens it by the reduction factor\n"
    "  --beta B                Kaiser window beta, 0 to 50 (default 10; kaiser only)\n";

// An option's line: its name, then `text` in lines of at most 78 columns
// from column 26, as the options are set.
std::string OptionLines(const std::string& name, const std::string& text) {
  // Columns are counted from 0, so the name area is 26 wide with its two-space indent. A name may
  // have at most 24 characters: the padding is an unsigned subtraction and would wrap round for a
  // longer one. "--format F" has 10 and gets 14 spaces.
  constexpr size_t kTextColumn = 26;
  constexpr size_t kLineEnd = 78;
  std::istringstream words(text);
  std::string out = "  " + name + std::string(kTextColumn - 2 - name.size(), ' ');
  size_t column = kTextColumn;
  std::string word;
  bool first = true;
  while (words >> word) {
    // `column` is where the next character would go. At column 70 a 7-letter word still fits (70 +
    // 1 + 7 = 78), while an 8-letter one starts a new line. The first word of a line is never
    // moved, so a word too long for any line cannot cause endless breaks.
    if (!first && column + 1 + word.size() > kLineEnd) {
      out += "\n" + std::string(kTextColumn, ' ');
      column = kTextColumn;
      // Marks the word about to be written as the first of its line, so it gets no leading space
      // and none is counted.
      first = true;
    }
    out += (first ? "" : " ") + word;
    column += (first ? 0 : 1) + word.size();
    first = false;
  }
  return out + "\n";
}

// The writers' options, each naming the formats whose record takes it.
std::string WriterOptionsHelp() {
  // The pointer to a FormatOptions member selects which formats are named beside an option, so
  // these lines follow the format table. The --compression and --filter entries are wrapped by
  // hand and must be laid out again if their list of names grows. Both use the compression member,
  // so they name the same formats.
  return OptionLines("--format F", "output format: " + imageio::FormatKeywordList()) +
         OptionLines("--quality Q",
                     "lossy " + imageio::FormatNamesTaking(&imageio::FormatOptions::quality) +
                         " quality, 1 to 100 (default " +
                         std::to_string(imageio::kDefaultQuality) + ")") +
         OptionLines("--lossless",
                     "lossless " + imageio::FormatNamesTaking(&imageio::FormatOptions::lossless)) +
         OptionLines("--palette",
                     imageio::FormatNamesTaking(&imageio::FormatOptions::palette) +
                         " with a palette: the input's own (each pixel its nearest entry), "
                         "or one of at most 256 colours made for the image") +
         OptionLines("--dither",
                     "where a palette is made (" +
                         imageio::FormatNamesTaking(&imageio::FormatOptions::dither) +
                         " output), diffuse the error of each pixel (default: nearest colour)") +
         "  --compression N         " +
         imageio::FormatNamesTaking(&imageio::FormatOptions::compression) +
         " compression, 0 (none, fastest) to 9\n"
         "                          (smallest); default: level 6 with run lengths where\n"
         "                          they come out no larger\n"
         "  --filter F              " +
         imageio::FormatNamesTaking(&imageio::FormatOptions::compression) +
         " row filter: none, sub, up, average, paeth\n"
         "                          or adaptive, chosen per row (default adaptive)\n";
}

// Printed for both commands between their own options and the writers' options. The options
// described here are read in ParseImageOptions.
const char* const kOutputOptionsHelp =
    "  --background C          flatten alpha onto colour C (#rrggbb, #rgb, white,\n"
    "                          black) before the resize; without it alpha is\n"
    "                          resized premultiplied beside the colour\n"
    "  --no-rotate             keep the stored pixels and the orientation tag\n"
    "  --strip                 write no metadata but the ICC profile\n"
    "  --strip-all             write no metadata at all\n"
    "  --to-srgb               convert an input with an ICC profile to sRGB (for\n"
    "                          the web), which the output then carries\n";

// The default pixel limit is written out as text and is not taken from the request, so it needs
// changing by hand along with the default itself.
const char* const kLimitOptionsHelp =
    "  --limit-pixels N        refuse an input of more than N pixels, from its\n"
    "                          header, before decoding it (default 715827882,\n"
    "                          every image the module can take)\n"
    "  -q, --quiet             no progress line (drawn only when stderr is a\n"
    "                          terminal)\n"
    "  -h, --help              this text\n";

// Pairs the word typed after --sharpness with the code stored in the request for the module.
struct SharpnessName {
  const char* name;
  OSType code;
};

// ParseSharpness searches this table, but its error message and kResizeOptionsHelp list the words
// separately; a new entry has to be added in all three places.
constexpr SharpnessName kSharpnessNames[] = {
    {"smoother", kSharpnessSmoother},
    {"normal", kSharpnessNormal},
    {"sharper", kSharpnessSharper},
};

struct KernelName {
  const char* name;
  ResizeKernel kind;
};

// As with the sharpness names, the error message in ParseKernel and the help list these words on
// their own and must be kept level with the table.
constexpr KernelName kKernelNames[] = {
    {"lanczos", ResizeKernel::Lanczos},
    {"blackman", ResizeKernel::Blackman},
    {"blackman-harris", ResizeKernel::BlackmanHarris},
    {"kaiser", ResizeKernel::Kaiser},
};

// The match is exact, including case: "Normal" is refused. The default goes through here too, as
// ParseModuleOptions passes "normal" when the option is absent.
OSType ParseSharpness(const std::string& name) {
  for (const SharpnessName& entry : kSharpnessNames) {
    if (name == entry.name) return entry.code;
  }
  throw UsageError("--sharpness: unknown sharpness " + Quoted(name) +
                   "; use smoother, normal or sharper");
}

ResizeKernel ParseKernel(const std::string& name) {
  for (const KernelName& entry : kKernelNames) {
    if (name == entry.name) return entry.kind;
  }
  throw UsageError("--kernel: unknown kernel " + Quoted(name) +
                   "; use lanczos, blackman, blackman-harris or kaiser");
}

// The value of one hex digit in either case: '7' gives 7, 'b' and 'B' give 11. Nothing is returned
// for other characters, which lets ParseColour tell a bad digit from the digit 0.
std::optional<uint8_t> HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

// "#rrggbb", "rrggbb", "#rgb", "rgb", "white" or "black".
velbrook::Rgb ParseColour(const std::string& text) {
  if (text == "white") return {255, 255, 255};
  if (text == "black") return {0, 0, 0};
  // The # is optional because many shells take an unquoted word that begins with it as a comment.
  // Only one is dropped, so "##fff" still fails at its second #.
  const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  std::vector<uint8_t> values;
  for (char c : digits) {
    const std::optional<uint8_t> value = HexDigit(c);
    // Stopping early leaves `values` shorter than `digits`, and the size comparisons below rely on
    // that: "12g" gives two values for three characters and falls through to the error. An empty
    // text has neither 3 nor 6 digits and ends there as well.
    if (!value) break;
    values.push_back(*value);
  }
  if (values.size() == digits.size() && values.size() == 3) {
    // Multiplying by 17 doubles the digit, since d * 16 + d = d * 17, so 0 stays 0 and f reaches
    // 255. "#1af" becomes 17, 170, 255, the same as "#11aaff".
    return {static_cast<uint8_t>(values[0] * 17), static_cast<uint8_t>(values[1] * 17),
            static_cast<uint8_t>(values[2] * 17)};
  }
  if (values.size() == digits.size() && values.size() == 6) {
    // Each pair is high digit, then low digit: "#ff8000" gives 15 * 16 + 15 = 255, 8 * 16 + 0 =
    // 128 and 0.
    return {static_cast<uint8_t>(values[0] * 16 + values[1]),
            static_cast<uint8_t>(values[2] * 16 + values[3]),
            static_cast<uint8_t>(values[4] * 16 + values[5])};
  }
  throw UsageError("--background: " + Quoted(text) +
                   " is not a colour; give #rrggbb, #rgb, white or black");
}

// An option that takes one value; given twice is an error, not a choice.
CLI::Option* AddValue(CLI::App& app, const std::string& names, std::vector<std::string>& into) {
  // An option bound to a vector would otherwise go on taking words, so "--width 100 photo.jpg"
  // would lose its file name to --width. TakeAll keeps the values of repeated occurrences, which
  // One needs in order to notice them.
  return app.add_option(names, into)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// CLI11 keeps references to the fields of `words` and fills them during parse, so `words` must
// outlive the parsing.
void AddOptions(CLI::App& app, Resampler resampler, TypedWords& words) {
  // Without arguments this removes CLI11's built-in help flag. -h and --help are then an ordinary
  // flag added below, and ParseCommandLine writes the text itself.
  app.set_help_flag();
  // Unknown options are set aside instead of ending the parse, so ParseCommandLine can report them
  // in its own words, and only after it has dealt with --help.
  app.allow_extras();
  app.add_option("files", words.files);
  AddValue(app, "--width", words.width);
  AddValue(app, "--height", words.height);
  AddValue(app, "--scale", words.scale);
  AddValue(app, "-s,--size", words.size);
  AddValue(app, "-o,--output", words.output);
  AddValue(app, "--from-file", words.inputList);
  AddValue(app, "-j,--jobs", words.jobs);
  AddValue(app, "--format", words.format);
  AddValue(app, "--quality", words.quality);
  AddValue(app, "--background", words.background);
  AddValue(app, "--limit-pixels", words.limitPixels);
  AddValue(app, "--compression", words.compression);
  AddValue(app, "--filter", words.filter);
  // Disabling the override makes CLI11 refuse a form such as "--no-enlarge=false"; FromParser
  // words that refusal.
  app.add_flag("--no-enlarge", words.noEnlarge)->disable_flag_override();
  app.add_flag("--no-rotate", words.noRotate)->disable_flag_override();
  app.add_flag("--strip", words.strip)->disable_flag_override();
  app.add_flag("--strip-all", words.stripAll)->disable_flag_override();
  app.add_flag("--lossless", words.lossless)->disable_flag_override();
  app.add_flag("--palette", words.palette)->disable_flag_override();
  app.add_flag("--dither", words.dither)->disable_flag_override();
  app.add_flag("--to-srgb", words.toSrgb)->disable_flag_override();
  app.add_flag("-q,--quiet", words.quiet)->disable_flag_override();
  app.add_flag("-h,--help", words.help)->disable_flag_override();
  // Each command registers only its own resampling options, so "--kernel" given to `resize` is
  // reported as an unknown option instead of being ignored.
  if (resampler == Resampler::kModule) {
    AddValue(app, "--sharpness", words.sharpness);
    AddValue(app, "--module", words.module);
  } else {
    AddValue(app, "--kernel", words.kernel);
    AddValue(app, "--radius", words.radius);
    AddValue(app, "--beta", words.beta);
  }
}

// The one value of `option`, if given: refused when given twice, or when
// CLI11 took the next option's name for it ("--width --quiet").
std::optional<std::string> One(const CLI::App& app, const std::string& option,
                               const std::vector<std::string>& values) {
  if (values.empty()) return std::nullopt;
  if (values.size() > 1) throw UsageError(option + " is given more than once");
  // A lone "-" passes, as it means standard input or output. A value that begins with - but names
  // no option, such as "-5", passes too and is left to the option's own check, which can give a
  // more exact message.
  if (values[0].size() > 1 && values[0][0] == '-' && app.get_option_no_throw(values[0]) != nullptr) {
    throw UsageError(option + " needs a value");
  }
  return values[0];
}

// CLI11's own refusals, in our words where we know them.
UsageError FromParser(const CLI::ParseError& error) {
  // The cases are told apart by the wording of CLI11's messages, as several share one exception
  // type. If that wording changes, nothing breaks: the last return passes CLI11's text on
  // unchanged.
  const std::string what = error.what();
  const size_t colon = what.find(':');
  const std::string option = what.substr(0, colon);
  if (what.find("required") != std::string::npos && what.find("missing") != std::string::npos) {
    return UsageError(option + " needs a value");
  }
  if (what.find("flag override") != std::string::npos) {
    // In this message the flag's name comes first, without its dashes and followed by a space, so
    // it is cut at the space and the dashes are put back.
    return UsageError("--" + what.substr(0, what.find(' ')) + " takes no value");
  }
  return UsageError(what);
}

void ParseImageOptions(const CLI::App& app, const TypedWords& words, ResizeRequest& request) {
  // Left unset when the option is absent, which the request takes as "keep alpha"; there is no
  // default colour.
  if (const auto colour = One(app, "--background", words.background)) {
    request.preparation.background = ParseColour(*colour);
  }
  request.preparation.rotate = !words.noRotate;
  request.metadata.strip = words.strip;
  request.metadata.stripAll = words.stripAll;
  request.lossless = words.lossless;
  request.palette = words.palette;
  request.dither = words.dither;
  if (const auto level = One(app, "--compression", words.compression)) {
    request.png.compression = static_cast<int>(options::WholeNumber("--compression", *level, 0, 9));
  }
  if (const auto name = One(app, "--filter", words.filter)) {
    const std::vector<std::string>& names = imageio::PngFilterNames();
    const auto found = std::find(names.begin(), names.end(), *name);
    if (found == names.end()) {
      throw UsageError("--filter: unknown PNG filter " + Quoted(*name) +
                       "; use none, sub, up, average, paeth or adaptive");
    }
    // The position in PngFilterNames is used directly as the enum value, so that list must stay in
    // the order of the PngFilter enumerators.
    request.png.filter = static_cast<imageio::PngFilter>(found - names.begin());
  }
  request.toSrgb = words.toSrgb;
}

options::Geometry ParseGeometry(const CLI::App& app, const TypedWords& words) {
  const auto width = One(app, "--width", words.width);
  const auto height = One(app, "--height", words.height);
  const auto scale = One(app, "--scale", words.scale);
  const auto size = One(app, "--size", words.size);
  // Counts ways of giving the size, not options: --width and --height together are one way, while
  // --scale with --width makes two and is refused.
  const int forms = (scale ? 1 : 0) + (size ? 1 : 0) + ((width || height) ? 1 : 0);
  if (forms > 1) throw UsageError("give one of --scale, --size or --width/--height, not more");
  options::Geometry geometry;
  // ParseSize replaces the whole geometry, so it has to run before any single field is set.
  if (size) geometry = options::ParseSize("--size", *size);
  if (scale) geometry.scale = options::ParseScale("--scale", *scale);
  const int32_t side = static_cast<int32_t>(imageio::kMaxImageSide);
  if (width) geometry.width = options::WholeNumber("--width", *width, 1, side);
  if (height) geometry.height = options::WholeNumber("--height", *height, 1, side);
  // Both sides given as options: exactly that size, as they always meant.
  if (width && height) geometry.exact = true;
  // Either source is enough: a trailing > in --size may have set it already, and a missing
  // --no-enlarge must not clear it.
  geometry.noEnlarge = geometry.noEnlarge || words.noEnlarge;
  // Checked last, once every option has had its chance to fill the geometry in. --no-enlarge alone
  // is a limit and not a size.
  if (geometry.Empty()) throw UsageError("give the new size: --scale, --size, --width or --height");
  return geometry;
}

void ParseModuleOptions(const CLI::App& app, const TypedWords& words, ResizeRequest& request) {
  request.sharpness = ParseSharpness(One(app, "--sharpness", words.sharpness).value_or("normal"));
  if (const auto module = One(app, "--module", words.module)) request.module = *module;
}

void ParseEngineOptions(const CLI::App& app, const TypedWords& words, ResizeRequest& request) {
  // The kernel is settled before --beta is looked at, because the check below depends on it. With
  // the default being kaiser, "--beta 8" is accepted without --kernel.
  request.kernel = ParseKernel(One(app, "--kernel", words.kernel).value_or("kaiser"));
  // When --radius or --beta is absent the request keeps the value it was constructed with.
  if (const auto radius = One(app, "--radius", words.radius)) {
    request.radius = options::WholeNumber("--radius", *radius, 1, kMaxRadius);
  }
  if (const auto beta = One(app, "--beta", words.beta)) {
    if (request.kernel != ResizeKernel::Kaiser) {
      throw UsageError("--beta shapes the kaiser kernel only; drop it or use --kernel kaiser");
    }
    request.beta = options::DecimalNumber("--beta", *beta, 0, kMaxBeta).Value();
  }
}

// IN OUT, or IN... with -o (and --from-file with -o).
void ParseFiles(const CLI::App& app, const TypedWords& words, Resampler resampler,
                ResizeRequest& request) {
  const std::string command = resampler == Resampler::kModule ? "resize" : "resample";
  // Only the name of the list is stored here; its lines are not read during parsing. That is why
  // an empty `inputs` is accepted below when a list was named.
  request.inputList = One(app, "--from-file", words.inputList);
  if (const auto output = One(app, "--output", words.output)) {
    request.inputs = words.files;
    request.output = *output;
    if (request.inputs.empty() && !request.inputList) {
      throw UsageError(command + " needs input files before -o (or --from-file LIST)");
    }
    return;
  }
  if (request.inputList) {
    throw UsageError("--from-file needs -o with a folder or a %s pattern for the outputs");
  }
  // Without -o the two words are taken by position, input first. Three or more are refused rather
  // than guessed at, so a shell pattern that matches several files cannot turn the last of them
  // into the output.
  if (words.files.size() != 2) {
    throw UsageError(command + " needs an input and an output file, or inputs and -o (see " +
                     "velbrook " + command + " --help)");
  }
  request.inputs = {words.files[0]};
  request.output = words.files[1];
}

// The grammar: options and file names mix in any order, and the first "--"
// ends the options wherever it stands: every word after it is a file name,
// a second "--" too, as in every POSIX tool. The words before it go to
// CLI11; those after it are files whatever they look like.
std::pair<std::vector<std::string>, std::vector<std::string>> SplitAtDoubleDash(
    const std::vector<std::string>& words) {
  // Only the first "--" is looked for, so a later one ends up among the files. With none, the
  // second list is built from end to end and is empty; stepping past `end` in that case would be
  // out of range.
  const auto end = std::find(words.begin(), words.end(), std::string("--"));
  return {std::vector<std::string>(words.begin(), end),
          std::vector<std::string>(end == words.end() ? end : end + 1, words.end())};
}

// A file name after "--" spelled as one of the options ("--scale",
// "--scale=10", "-o") was meant as the option: refused with the way to
// each meaning, rather than read as an input or written as an output.
void CheckFileNames(const CLI::App& app, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    // Cutting at = lets "--scale=10" be recognised by its name; a word without = is kept whole.
    // Only the options of the command in use count: after `resample --`, "--sharpness" is an
    // ordinary file name.
    const std::string name = file.substr(0, file.find('='));
    if (name.size() < 2 || name[0] != '-' || app.get_option_no_throw(name) == nullptr) continue;
    throw UsageError("after --, every word is a file name, and " + Quoted(file) +
                     " is an option; put the options before --, or write ./" + file +
                     " for a file of that name");
  }
}

}  // namespace

std::optional<ResizeRequest> ParseCommandLine(Resampler resampler,
                                              const std::vector<std::string>& words,
                                              std::ostream& out) {
  CLI::App app;
  TypedWords typed;
  AddOptions(app, resampler, typed);
  // The local name `options` does not get in the way of options::WholeNumber further down, since a
  // name before :: is looked up among namespaces and types only.
  const auto [options, files] = SplitAtDoubleDash(words);
  // CLI11 takes the words last first.
  std::vector<std::string> reversed(options.rbegin(), options.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    throw FromParser(error);
  }
  // Needs the filled `app` to know the option names, and looks only at the words after "--", as
  // CLI11 has already sorted the others.
  CheckFileNames(app, files);
  typed.files.insert(typed.files.end(), files.begin(), files.end());
  // Help is answered before the request is checked, so it works without files or a size and beside
  // an unknown option. A failure inside the parse itself is still reported first.
  if (typed.help) {
    out << (resampler == Resampler::kModule ? kResizeHelp : kResampleHelp) << FilesHelp()
        << kFilesAndSizeHelp
        << (resampler == Resampler::kModule ? kResizeOptionsHelp : kResampleOptionsHelp)
        << kOutputOptionsHelp << WriterOptionsHelp() << kLimitOptionsHelp;
    return std::nullopt;
  }
  const std::vector<std::string> unknown = app.remaining();
  // Comes before ParseFiles so that a mistyped option is named as such. In "a.jpg b.jpg --scael
  // 50" the 50 can end up as a third file, and the complaint would otherwise be about the number
  // of files.
  if (!unknown.empty()) {
    throw UsageError("unknown option " + Quoted(unknown[0]) +
                     "; put -- before a file name that begins with -");
  }
  ResizeRequest request;
  request.resampler = resampler;
  ParseFiles(app, typed, resampler, request);
  if (const auto jobs = One(app, "--jobs", typed.jobs)) {
    request.jobs = options::WholeNumber("--jobs", *jobs, 1, kMaxJobs);
  }
  request.geometry = ParseGeometry(app, typed);
  if (resampler == Resampler::kModule) {
    ParseModuleOptions(app, typed, request);
  } else {
    ParseEngineOptions(app, typed, request);
  }
  if (const auto quality = One(app, "--quality", typed.quality)) {
    request.quality = options::WholeNumber("--quality", *quality, 1, 100);
    // Lets later code tell a quality the user asked for from the default, even when both are the
    // same number.
    request.qualityGiven = true;
  }
  if (const auto limit = One(app, "--limit-pixels", typed.limitPixels)) {
    request.limitPixels = options::WholeNumber("--limit-pixels", *limit, 1, INT32_MAX);
  }
  request.formatName = One(app, "--format", typed.format);
  if (request.formatName && !imageio::ParseImageFormat(*request.formatName)) {
    try {
      // Called only for the message of the ImageError it throws on a name that was not recognised;
      // its result is dropped. The error is rethrown as a UsageError, so the line names the option
      // like the others.
      imageio::ChooseOutputFormat("", request.formatName);
    } catch (const imageio::ImageError& error) {
      throw UsageError(std::string("--format: ") + error.what());
    }
  }
  ParseImageOptions(app, typed, request);
  request.quiet = typed.quiet;
  return request;
}

}  // namespace velbrook::cli
