// The P6 and P7 codecs. Headers are parsed by a small cursor over the input
// that reads one byte ahead and no further than a header can be long;
// every number is bounded before it is used, and the pixel data's length is
// checked against the header before a row is read.
#include "PnmFormat.h"

#include "GrayPlanes.h"
#include "SampleMath.h"

#include <cctype>
#include <cstring>
#include <string>

#include "Messages.h"

namespace velbrook::imageio {

namespace {

// Digits accepted in one header number: enough for any side we accept and
// far too few to overflow.
constexpr size_t MaxDigits = 9;

// A header (with its comments) longer than this is no image's: real ones
// take a few dozen bytes.
constexpr uint64_t kMaxHeaderBytes = 65536;

// While looked_ is true, next_ holds a byte already taken from the input. PnmRowSource reads from
// the same input, so a byte still held when parsing ends would be missing from the first row;
// parsing therefore ends with Advance, then EndHeader.
class HeaderCursor {
 public:
  HeaderCursor(ByteSource& input, const char* format) : input_(input), format_(format) {
    // Counted from the input's current offset, not from zero. PnmRowSource sets its own limit once
    // the header is parsed.
    input_.Limit(input_.offset() + kMaxHeaderBytes,
                 std::string("corrupt or truncated ") + format + " file (its header is longer than any " +
                     format + " header)");
  }

  const char* format() const { return format_; }

  // Damage to the header, said as every format says damage.
  [[noreturn]] void Fail(const std::string& what) const {
    throw FileError(ImageProblem::kDamaged, input_.name(), format_, what);
  }
  // For a well-formed header whose layout is not read here; Fail is for one that breaks the
  // format.
  [[noreturn]] void Unsupported(const std::string& what) const {
    throw FileError(ImageProblem::kUnsupported, input_.name(), format_, what);
  }
  bool AtEnd() { return Peek() < 0; }
  // Reads only when no byte is held, so repeated calls give the same value. The byte passes
  // through uint8_t, so 0xFF comes back as 255 and cannot be taken for the -1 that marks the end.
  int Peek() {
    if (!looked_) {
      uint8_t byte = 0;
      next_ = input_.Read(&byte, 1) == 1 ? byte : -1;
      looked_ = true;
    }
    return next_;
  }
  // The Peek makes sure there is a byte to drop: without it, an Advance straight after another
  // would consume nothing.
  void Advance() {
    Peek();
    looked_ = false;
  }

  // Whitespace and '#' comments (to the end of the line), as P6 allows
  // between its header fields.
  void SkipSpaceAndComments() {
    while (!AtEnd()) {
      // The comment's newline is left in place; the next turn of the loop skips it as whitespace.
      if (Peek() == '#') {
        while (!AtEnd() && Peek() != '\n') Advance();
      } else if (std::isspace(Peek())) {
        Advance();
      } else {
        return;
      }
    }
  }

  // Stops at a newline, which ends a PAM field: a WIDTH with its number on the next line is
  // refused. Skipping '\r' is what lets lines ending in CR LF through EndOfLine.
  void SkipBlanks() {
    while (Peek() == ' ' || Peek() == '\t' || Peek() == '\r') Advance();
  }

  // Gives 0 to 999999999: a minus sign is not a digit and is refused. The byte after the last
  // digit stays unconsumed, for the caller to judge.
  int64_t Number(const char* field) {
    if (AtEnd()) Fail(std::string("its header ends early: the ") + field + " is missing");
    if (!std::isdigit(Peek())) {
      Fail(std::string("its header is malformed: the ") + field + " is not a whole number");
    }
    int64_t value = 0;
    size_t digits = 0;
    while (!AtEnd() && std::isdigit(Peek())) {
      // Counts digits, not size, so leading zeros use up the allowance: 0000000255 has ten digits
      // and is refused.
      if (++digits > MaxDigits) Fail(std::string("its header is malformed: the ") + field + " is too large");
      value = value * 10 + (Peek() - '0');
      Advance();
    }
    return value;
  }

  // Empty when the cursor stands on whitespace or at the end. A PAM line that starts with a blank
  // thus gives an empty key, which ReadPamField refuses as unknown.
  std::string Word() {
    std::string word;
    while (!AtEnd() && !std::isspace(Peek())) {
      word.push_back(static_cast<char>(Peek()));
      Advance();
    }
    return word;
  }

  // Consumes the newline without looking past it, so after ENDHDR the input stands on the first
  // pixel byte.
  void EndOfLine() {
    SkipBlanks();
    if (AtEnd()) Fail("its header ends early");
    if (Peek() != '\n') Fail("its header is malformed: unexpected text at the end of a line");
    Advance();
  }

  // Where the pixels begin: the header's last byte has been consumed and
  // nothing after it read.
  void EndHeader() {
    if (looked_) Fail("its header is malformed");
  }

 private:
  ByteSource& input_;
  const char* format_;
  int next_ = -1;
  bool looked_ = false;
};

struct Header {
  const char* format = "PPM";  // or "PAM", as damage names it
  // -1 means not given. Number never returns a negative value, so ReadPamHeader can find a missing
  // field by its sign.
  int64_t width = -1;
  int64_t height = -1;
  int64_t channels = -1;
  int64_t maxval = -1;
};

// P6 names no fields and no channel count: the three numbers are known by their order alone, and
// the channels are fixed at 3.
Header ReadPpmHeader(HeaderCursor& cursor) {
  Header header;
  header.format = cursor.format();
  header.channels = 3;
  const char* fields[] = {"width", "height", "maxval"};
  int64_t* values[] = {&header.width, &header.height, &header.maxval};
  for (size_t i = 0; i < 3; ++i) {
    cursor.SkipSpaceAndComments();
    *values[i] = cursor.Number(fields[i]);
  }
  // Exactly one whitespace byte separates the header from the pixels.
  if (cursor.AtEnd()) cursor.Fail("its header ends early: no pixel data follows it");
  // Number stops at the first byte that is not a digit, so a maxval such as 255x is caught here.
  if (!std::isspace(cursor.Peek())) cursor.Fail("its header is malformed: the maxval is not a whole number");
  // Exactly one byte is dropped, even if the next looks like whitespace too: a first red sample of
  // 10 is the same byte as a newline.
  cursor.Advance();
  cursor.EndHeader();
  return header;
}

// Expects the key already consumed, and takes the rest of its line with the newline. A key given
// twice keeps the later value.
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
    // A TUPLTYPE line without a value leaves this empty, which counts as no tuple type given.
    tupleType = cursor.Word();
  } else {
    cursor.Fail("its header is malformed: unknown PAM header line '" + Printable(key.substr(0, 20)) + "'");
  }
  cursor.EndOfLine();
}

// Also serves for an empty line: the loop then does nothing and only the newline is consumed.
void SkipLine(HeaderCursor& cursor) {
  while (!cursor.AtEnd() && cursor.Peek() != '\n') cursor.Advance();
  if (!cursor.AtEnd()) cursor.Advance();
}

// The tuple type of a PAM of 1 to 4 samples per pixel.
std::string TupleType(int64_t channels) {
  switch (channels) {
    case 1: return "GRAYSCALE";
    case 2: return "GRAYSCALE_ALPHA";
    case 4: return "RGB_ALPHA";
    // Stands for 3 channels; callers check the range 1 to 4 first.
    default: return "RGB";
  }
}

// Fields may come in any order up to ENDHDR. A comment is recognised only at the start of a line;
// after a number, EndOfLine refuses it.
Header ReadPamHeader(HeaderCursor& cursor) {
  cursor.EndOfLine();  // after "P7"
  Header header;
  header.format = cursor.format();
  std::string tupleType;
  while (true) {
    if (cursor.AtEnd()) cursor.Fail("its header ends early: ENDHDR is missing");
    if (cursor.Peek() == '#' || cursor.Peek() == '\n') {
      SkipLine(cursor);
      continue;
    }
    const std::string key = cursor.Word();
    if (key == "ENDHDR") {
      cursor.EndOfLine();
      cursor.EndHeader();
      break;
    }
    ReadPamField(cursor, key, header, tupleType);
  }
  if (header.width < 0 || header.height < 0 || header.channels < 0 || header.maxval < 0) {
    cursor.Fail("its header is malformed: WIDTH, HEIGHT, DEPTH and MAXVAL are all required");
  }
  // The range test comes first because TupleType answers RGB for any other depth. Without a
  // TUPLTYPE the depth alone decides; with one the two must agree, so DEPTH 4 with RGB is refused.
  if (header.channels < 1 || header.channels > 4 ||
      (!tupleType.empty() && tupleType != TupleType(header.channels))) {
    cursor.Unsupported("DEPTH " + std::to_string(header.channels) + ", TUPLTYPE " +
                       (tupleType.empty() ? std::string("none") : Printable(tupleType.substr(0, 20))) +
                       "; only GRAYSCALE, GRAYSCALE_ALPHA, RGB and RGB_ALPHA are read");
  }
  return header;
}

ImageError Truncated(const std::string& name, const Header& header,
                     uint64_t needed, uint64_t available) {
  return FileError(ImageProblem::kDamaged, name, header.format,
                   "its pixel data ends early: " + std::to_string(header.width) + " x " +
                       std::to_string(header.height) + " pixels need " + std::to_string(needed) +
                       " bytes, the file has " + std::to_string(available));
}

// Bits a sample of 0..maxval takes, for the note on samples rounded to 8.
int32_t BitsFor(int64_t maxval) {
  // The smallest count whose power of two exceeds maxval: 1 gives 1, 255 gives 8, 256 gives 9,
  // 1023 gives 10 and 65535 gives 16.
  int32_t bits = 0;
  while (bits < 16 && (int64_t{1} << bits) <= maxval) ++bits;
  return bits;
}

// The pixels follow the header: at maxval 255 as they lie in memory, each
// row read straight to where it goes; any other maxval one row at a time,
// each sample (two bytes, most significant first, above 255) brought to
// the 0..255 scale where the row goes.
class PnmRowSource : public RowSource {
 public:
  // Must be built straight after the header is parsed, since bodyStart_ is the input's offset at
  // that moment.
  PnmRowSource(ByteSource& input, const Header& header)
      : input_(input), header_(header), bodyStart_(input.offset()),
        sampleBytes_(header.maxval > 255 ? 2 : 1) {
    // These casts lose nothing: Number's nine digits fit in 31 bits.
    info_.width = static_cast<int32_t>(header.width);
    info_.height = static_cast<int32_t>(header.height);
    info_.channels = static_cast<int32_t>(header.channels);
    info_.fileBitDepth = header.maxval == 255 ? 8 : BitsFor(header.maxval);
    const uint64_t needed = BodyBytes();
    // Only a shortfall is refused; bytes after the pixels are allowed, and the limit below keeps
    // them from being read. A 640 x 480 PPM needs 921600 bytes at maxval 255 and twice that at
    // 65535.
    if (input.size() && *input.size() - bodyStart_ < needed) {
      throw Truncated(input.name(), header, needed, *input.size() - bodyStart_);
    }
    input.Limit(bodyStart_ + needed, std::string("corrupt or truncated ") + header.format +
                                         " file (reads past its pixel data)");
  }

 private:
  // RowBytes counts the 8-bit samples handed out, so the file's length needs the factor
  // sampleBytes_. The product is taken in 64 bits, where even nine-digit sides with 4 channels of
  // 2 bytes fit.
  uint64_t BodyBytes() const {
    return uint64_t{info_.RowBytes()} * sampleBytes_ * static_cast<uint64_t>(info_.height);
  }

  void DecodeRows(uint8_t* out, size_t stride, int32_t count) override {
    input_.cancellation().ThrowIfRequested();
    const size_t rowBytes = info_.RowBytes();
    if (header_.maxval != 255) {
      for (int32_t i = 0; i < count; ++i, out += stride) ScaleRow(out);
      return;
    }
    // Rows that touch in memory are filled by one read. With a wider stride each row is read
    // alone, so the bytes between rows stay untouched.
    if (stride == rowBytes) {
      Expect(input_.Read(out, rowBytes * static_cast<size_t>(count)), rowBytes * static_cast<size_t>(count));
      return;
    }
    for (int32_t i = 0; i < count; ++i, out += stride) Expect(input_.Read(out, rowBytes), rowBytes);
  }

  void ScaleRow(uint8_t* out) {
    const size_t samples = info_.RowBytes();
    // row_ is kept between calls, so its memory is reused from row to row.
    row_.resize(samples * sampleBytes_);
    Expect(input_.Read(row_.data(), row_.size()), row_.size());
    const auto maxval = static_cast<uint32_t>(header_.maxval);
    for (size_t i = 0; i < samples; ++i) {
      // For two-byte samples, the bytes 1 and 0 make 256.
      const uint32_t v = sampleBytes_ == 2 ? (uint32_t{row_[2 * i]} << 8) | row_[2 * i + 1] : row_[i];
      // Checked before scaling, as a larger sample would leave the 8-bit range: 200 at maxval 100
      // would come to 510.
      if (v > maxval) {
        throw FileError(ImageProblem::kDamaged, input_.name(), header_.format,
                        "its pixel data is damaged: sample " + std::to_string(v) +
                            " is above the maxval " + std::to_string(maxval));
      }
      out[i] = maxval == 65535 ? velbrook::ReduceSample16(static_cast<uint16_t>(v))
                               : velbrook::ScaleSample(v, maxval);
    }
  }

  // Catches input that ends early when its size was not known at opening. The message gives totals
  // for the whole pixel data, not for the row that fell short.
  void Expect(size_t got, size_t wanted) const {
    if (got == wanted) return;
    throw Truncated(input_.name(), header_, BodyBytes(), input_.offset() - bodyStart_);
  }

  // Not owned: the input must outlive this source.
  ByteSource& input_;
  const Header header_;
  const uint64_t bodyStart_;
  const uint64_t sampleBytes_;
  std::vector<uint8_t> row_;  // one row as the file holds it, for maxvals other than 255
};

// PPM has no gray: a gray image goes out as R = G = B, row by row.
class PnmRowSink : public RowSink {
 public:
  // Writes the file header at once, so whatever could refuse the image has to be checked before
  // construction, as OpenPnmSink does.
  PnmRowSink(const ImageInfo& info, PnmKind kind, ByteSink& output)
      : RowSink(info), output_(output), grayAsRgb_(kind == PnmKind::kPpm && info.channels == 1) {
    const std::string w = std::to_string(info.width);
    const std::string h = std::to_string(info.height);
    std::string header;
    if (kind == PnmKind::kPpm) {
      header = "P6\n" + w + " " + h + "\n255\n";
    } else {
      header = "P7\nWIDTH " + w + "\nHEIGHT " + h + "\nDEPTH " + std::to_string(info.channels) +
               "\nMAXVAL 255\nTUPLTYPE " + TupleType(info.channels) + "\nENDHDR\n";
    }
    output_.Write(reinterpret_cast<const uint8_t*>(header.data()), header.size());
  }

 private:
  void EncodeRows(const uint8_t* rows, size_t stride, int32_t count) override {
    output_.cancellation().ThrowIfRequested();
    const size_t rowBytes = info_.RowBytes();
    if (grayAsRgb_) {
      for (int32_t i = 0; i < count; ++i, rows += stride) {
        // With one channel rowBytes equals the width, so 640 gray samples become 1920 bytes.
        const std::vector<uint8_t> rgb = velbrook::GrayToRgb(rows, rowBytes);
        output_.Write(rgb.data(), rgb.size());
      }
      return;
    }
    if (stride == rowBytes) {
      output_.Write(rows, rowBytes * static_cast<size_t>(count));
      return;
    }
    // Row by row, so that the bytes between rows do not reach the file.
    for (int32_t i = 0; i < count; ++i, rows += stride) output_.Write(rows, rowBytes);
  }

  ByteSink& output_;
  const bool grayAsRgb_;
};

}  // namespace

bool LooksLikePnm(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '6' || bytes[1] == '7');
}

std::unique_ptr<RowSource> OpenPnmSource(ByteSource& input, const SizeCheck& check) {
  const uint8_t* start = nullptr;
  const size_t got = input.Peek(&start, 2);
  // The length is tested first, so start is not read when fewer than two bytes came.
  if (got < 2 || start[0] != 'P' || (start[1] != '6' && start[1] != '7')) {
    throw ImageError(input.name() + ": not a binary PPM (P6) or PAM (P7) file",
                     ImageProblem::kUnsupported);
  }
  const bool pam = start[1] == '7';
  HeaderCursor cursor(input, pam ? "PAM" : "PPM");
  // Peek left the two signature bytes in the input; these calls consume them.
  cursor.Advance();
  cursor.Advance();
  const Header header = pam ? ReadPamHeader(cursor) : ReadPpmHeader(cursor);
  // Covers both formats before any scaling: 0 cannot be divided by, and a maxval above 65535 would
  // not fit in two bytes.
  if (header.maxval < 1 || header.maxval > 65535) {
    cursor.Fail("its header is malformed: maxval " + std::to_string(header.maxval) +
                " is outside 1 to 65535");
  }
  CheckDeclaredSize(input.name(), header.width, header.height, check);
  return std::make_unique<PnmRowSource>(input, header);
}

std::unique_ptr<RowSink> OpenPnmSink(const ImageInfo& info, PnmKind kind, ByteSink& output,
                                     const std::string& name) {
  if (info.channels < 1 || info.channels > 4) {
    throw ImageError(name + ": only 1- to 4-channel images can be written");
  }
  if (kind == PnmKind::kPpm && (info.channels == 2 || info.channels == 4)) {
    throw ImageError(name + ": a PPM file holds no alpha; write this image to a .pam file, "
                            "or give --background COLOR to flatten it");
  }
  // The header declares maxval 255 and one byte per sample, so only 8-bit images can go out as
  // they are.
  if (info.width < 1 || info.height < 1 || info.bitDepth != 8) {
    throw ImageError(name + ": the image to write has no consistent size");
  }
  return std::make_unique<PnmRowSink>(info, kind, output);
}

Image DecodePnm(const std::vector<uint8_t>& bytes, const std::string& name,
                const SizeCheck& check) {
  ByteSource input(bytes.data(), bytes.size(), name);
  return ReadWholeImage(*OpenPnmSource(input, check));
}

std::vector<uint8_t> EncodePnm(const Image& image, PnmKind kind, const std::string& name) {
  VectorSink output;
  const std::unique_ptr<RowSink> sink = OpenPnmSink(image, kind, output, name);
  // WriteWholeImage takes its rows from this buffer, so its size must match the header first. The
  // file header already written is dropped with output on a throw.
  if (image.pixels.size() != image.RowBytes() * static_cast<size_t>(image.height)) {
    throw ImageError(name + ": the image to write has no consistent size");
  }
  WriteWholeImage(image, *sink);
  sink->Finish();
  // The bytes are a member of a local, which a plain return would copy.
  return std::move(output.bytes);
}

}  // namespace velbrook::imageio
