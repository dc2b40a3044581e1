// The P6 and P7 codecs. Headers are parsed by a small cursor over the bytes
// that never reads past their end; every number is bounded before it is
// used, and the pixel data is checked for length before it is copied.
#include "PnmFormat.h"

#include <cctype>
#include <string>

namespace {

// Digits accepted in one header number: enough for any side we accept and
// far too few to overflow.
constexpr size_t MaxDigits = 9;

// Holds references to the bytes and the name, not copies, so both must outlive the cursor. The
// position only moves forward; nothing here steps back.
class HeaderCursor {
 public:
  HeaderCursor(const std::vector<uint8_t>& bytes, const std::string& name)
      : bytes_(bytes), name_(name) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw ImageError(name_ + ": " + what);
  }
  bool AtEnd() const { return at_ >= bytes_.size(); }
  size_t Offset() const { return at_; }
  // Gives -1 at the end, which matches no character, so loops such as SkipBlanks stop there
  // without a test of their own. Other values are 0 to 255, within the range std::isspace and
  // std::isdigit accept.
  int Peek() const { return AtEnd() ? -1 : bytes_[at_]; }
  // Does not check for the end itself: callers first make sure there is a byte to pass.
  // DecodePnm's subtraction of Offset from the size relies on that.
  void Advance() { ++at_; }

  // Whitespace and '#' comments (to the end of the line), as P6 allows
  // between its header fields.
  void SkipSpaceAndComments() {
    while (!AtEnd()) {
      if (Peek() == '#') {
        while (!AtEnd() && Peek() != '\n') Advance();
      } else if (std::isspace(Peek())) {
        Advance();
      } else {
        return;
      }
    }
  }

  // Stops at a newline, because in a PAM header the newline ends the field. Taking '\r' as a blank
  // lets lines ending in "\r\n" through.
  void SkipBlanks() {
    while (Peek() == ' ' || Peek() == '\t' || Peek() == '\r') Advance();
  }

  // Accepts digits only, so "-5" fails at the sign and the result is never negative. The cursor is
  // left on the first byte after the digits, which the caller has to judge.
  int64_t Number(const char* field) {
    if (AtEnd()) Fail(std::string("truncated header: the ") + field + " is missing");
    if (!std::isdigit(Peek())) {
      Fail(std::string("malformed header: the ") + field + " is not a whole number");
    }
    int64_t value = 0;
    size_t digits = 0;
    while (!AtEnd() && std::isdigit(Peek())) {
      // Tested before the multiplication, so value stays at or below 999999999, which also fits an
      // int32_t. Leading zeros count too: "0000000255" has ten digits and is refused.
      if (++digits > MaxDigits) Fail(std::string("malformed header: the ") + field + " is too large");
      value = value * 10 + (Peek() - '0');
      Advance();
    }
    return value;
  }

  // Returns an empty string when the cursor is already on whitespace or at the end.
  std::string Word() {
    std::string word;
    while (!AtEnd() && !std::isspace(Peek())) {
      word.push_back(static_cast<char>(Peek()));
      Advance();
    }
    return word;
  }

  void EndOfLine() {
    SkipBlanks();
    if (AtEnd()) Fail("truncated header");
    if (Peek() != '\n') Fail("malformed header: unexpected text at the end of a line");
    Advance();
  }

 private:
  const std::vector<uint8_t>& bytes_;
  const std::string& name_;
  size_t at_ = 0;
};

// -1 marks a field not read yet. Number never returns a negative value, so a declared 0 stays
// distinct from a missing field.
struct Header {
  int64_t width = -1;
  int64_t height = -1;
  int64_t channels = -1;
  int64_t maxval = -1;
};

Header ReadPpmHeader(HeaderCursor& cursor) {
  Header header;
  header.channels = 3;
  const char* fields[] = {"width", "height", "maxval"};
  int64_t* values[] = {&header.width, &header.height, &header.maxval};
  for (size_t i = 0; i < 3; ++i) {
    cursor.SkipSpaceAndComments();
    *values[i] = cursor.Number(fields[i]);
  }
  // Exactly one whitespace byte separates the header from the pixels.
  if (cursor.AtEnd()) cursor.Fail("truncated header: no pixel data follows it");
  // Catches input such as "255x" or "25.5", where Number stopped at the first byte that is not a
  // digit.
  if (!std::isspace(cursor.Peek())) cursor.Fail("malformed header: the maxval is not a whole number");
  // Skipping more whitespace here would eat pixels, since a first sample of 10 or 32 looks like a
  // newline or a space.
  cursor.Advance();
  return header;
}

// Reads the value behind a key that Word has just taken. Lines may come in any order, and a
// repeated key overwrites the earlier value.
void ReadPamField(HeaderCursor& cursor, const std::string& key, Header& header,
                  std::string& tupleType) {
  cursor.SkipBlanks();
  if (key == "WIDTH") {
    header.width = cursor.Number("WIDTH");
  } else if (key == "HEIGHT") {
    header.height = cursor.Number("HEIGHT");
  } else if (key == "DEPTH") {
    header.channels = cursor.Number("DEPTH");
  } else if (key == "MAXVAL") {
    header.maxval = cursor.Number("MAXVAL");
  } else if (key == "TUPLTYPE") {
    tupleType = cursor.Word();
  } else {
    cursor.Fail("malformed header: unknown PAM header line '" + key.substr(0, 20) + "'");
  }
  // Refuses leftovers on the line, such as the second number in "WIDTH 12 34".
  cursor.EndOfLine();
}

void SkipLine(HeaderCursor& cursor) {
  while (!cursor.AtEnd() && cursor.Peek() != '\n') cursor.Advance();
  if (!cursor.AtEnd()) cursor.Advance();
}

Header ReadPamHeader(HeaderCursor& cursor) {
  cursor.EndOfLine();  // after "P7"
  Header header;
  std::string tupleType;
  while (true) {
    if (cursor.AtEnd()) cursor.Fail("truncated header: ENDHDR is missing");
    // A '#' starts a comment only at the beginning of a line; after a value, EndOfLine rejects it.
    if (cursor.Peek() == '#' || cursor.Peek() == '\n') {
      SkipLine(cursor);
      continue;
    }
    const std::string key = cursor.Word();
    if (key == "ENDHDR") {
      // Leaves the cursor on the first pixel byte, where DecodePnm starts copying.
      cursor.EndOfLine();
      break;
    }
    ReadPamField(cursor, key, header, tupleType);
  }
  if (header.width < 0 || header.height < 0 || header.channels < 0 || header.maxval < 0) {
    cursor.Fail("malformed header: WIDTH, HEIGHT, DEPTH and MAXVAL are all required");
  }
  // Without a TUPLTYPE the depth alone decides; with one, both must agree, so DEPTH 4 with RGB is
  // refused.
  const bool rgb = header.channels == 3 && (tupleType.empty() || tupleType == "RGB");
  const bool rgba = header.channels == 4 && (tupleType.empty() || tupleType == "RGB_ALPHA");
  if (!rgb && !rgba) {
    cursor.Fail("unsupported PAM image (DEPTH " + std::to_string(header.channels) + ", TUPLTYPE " +
                (tupleType.empty() ? std::string("none") : tupleType.substr(0, 20)) +
                "); only RGB and RGB_ALPHA are read");
  }
  return header;
}

}  // namespace

bool LooksLikePnm(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '6' || bytes[1] == '7');
}

Image DecodePnm(const std::vector<uint8_t>& bytes, const std::string& name,
                const SizeCheck& check) {
  if (!LooksLikePnm(bytes)) throw ImageError(name + ": not a binary PPM (P6) or PAM (P7) file");
  HeaderCursor cursor(bytes, name);
  cursor.Advance();
  cursor.Advance();
  const bool pam = bytes[1] == '7';
  const Header header = pam ? ReadPamHeader(cursor) : ReadPpmHeader(cursor);
  if (header.maxval != 255) {
    cursor.Fail("maxval " + std::to_string(header.maxval) + " is not supported; only 8-bit samples (maxval 255) are");
  }
  // Must come before the narrowing casts and the size product below, which use the declared
  // numbers as they are.
  CheckDeclaredSize(name, header.width, header.height, check);

  Image image;
  image.width = static_cast<int32_t>(header.width);
  image.height = static_cast<int32_t>(header.height);
  image.channels = static_cast<int32_t>(header.channels);
  const size_t needed = static_cast<size_t>(header.width) * static_cast<size_t>(header.height) *
                        static_cast<size_t>(header.channels);
  const size_t available = bytes.size() - cursor.Offset();
  // Only a shortage is an error; bytes beyond the needed ones are ignored. A 2 x 2 P6 file with
  // the header "P6\n2 2\n255\n" has 11 header bytes and needs 12 more, so 23 bytes suffice.
  if (available < needed) {
    cursor.Fail("truncated pixel data: " + std::to_string(header.width) + " x " +
                std::to_string(header.height) + " pixels need " + std::to_string(needed) +
                " bytes, the file has " + std::to_string(available));
  }
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(cursor.Offset());
  image.pixels.assign(first, first + static_cast<std::ptrdiff_t>(needed));
  return image;
}

std::vector<uint8_t> EncodePnm(const Image& image, PnmKind kind, const std::string& name) {
  if (image.channels != 3 && image.channels != 4) {
    throw ImageError(name + ": only 3- and 4-channel images can be written");
  }
  if (kind == PnmKind::kPpm && image.channels != 3) {
    throw ImageError(name + ": a PPM file holds RGB only; write this " +
                     std::to_string(image.channels) + "-channel image to a .pam file");
  }
  // A negative side turns into a huge unsigned number here, but the test below refuses sides under
  // 1 before it looks at the product.
  const size_t size = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) *
                      static_cast<size_t>(image.channels);
  if (image.width < 1 || image.height < 1 || image.pixels.size() != size) {
    throw ImageError(name + ": the image to write has no consistent size");
  }
  const std::string w = std::to_string(image.width);
  const std::string h = std::to_string(image.height);
  std::string header;
  if (kind == PnmKind::kPpm) {
    header = "P6\n" + w + " " + h + "\n255\n";
  } else {
    // Writes the four fields ReadPamHeader requires and a TUPLTYPE that agrees with the depth, so
    // DecodePnm accepts this header form.
    header = "P7\nWIDTH " + w + "\nHEIGHT " + h + "\nDEPTH " + std::to_string(image.channels) +
             "\nMAXVAL 255\nTUPLTYPE " + (image.channels == 4 ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
  }
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), image.pixels.begin(), image.pixels.end());
  return bytes;
}
