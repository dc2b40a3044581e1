// Our host's descriptor format: what goes in comes out, and anything that
// is not exactly one well-formed descriptor is refused without reading past
// the bytes given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Descriptor.h"
#include "ScriptingCodes.h"

namespace {

using velbrook::host::DecodeDescriptor;
using velbrook::host::Descriptor;
using velbrook::host::EncodeDescriptor;

// Yields four items: the action and the sharpness as enumerated values from MakeCommand, then two
// strings. The empty one must come back as an item of its own, so the round trip expects a count
// of 4.
Descriptor Sample() {
  Descriptor d = velbrook::host::MakeCommand(kActionSecondStep, kSharpnessSharper);
  d.PutString(kKeyVersion, "2.01");
  d.PutString(FourCC("Empt"), "");
  return d;
}

TEST(Descriptor, RoundTripsEveryKind) {
  Descriptor back;
  const std::vector<char> bytes = EncodeDescriptor(Sample());
  ASSERT_TRUE(DecodeDescriptor(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(back.items.size(), 4u);
  EXPECT_EQ(back.Enumerated(kKeyAction), kActionSecondStep);
  EXPECT_EQ(back.EnumeratedType(kKeyAction), kTypeAction);
  EXPECT_EQ(back.Enumerated(kKeySharpness), kSharpnessSharper);
  EXPECT_EQ(back.String(kKeyVersion), std::string("2.01"));
  EXPECT_EQ(back.String(FourCC("Empt")), std::string());
  EXPECT_FALSE(back.Enumerated(kKeyVersion).has_value());  // a string
  EXPECT_FALSE(back.HasKey(kKeyResult));
}

// A second put on a key overwrites the item in place even when its kind changes, here from
// enumerated to string, so the count stays 1.
TEST(Descriptor, PutReplacesTheSameKey) {
  Descriptor d = velbrook::host::MakeCommand(kActionFirstStep);
  d.PutEnumerated(kKeyAction, kTypeAction, kActionClear);
  EXPECT_EQ(d.items.size(), 1u);
  EXPECT_EQ(d.Enumerated(kKeyAction), kActionClear);
  d.PutString(kKeyAction, "text");
  EXPECT_EQ(d.items.size(), 1u);
  EXPECT_EQ(d.String(kKeyAction), std::string("text"));
}

TEST(Descriptor, EncodesLittleEndianAfterTheMagic) {
  const std::vector<char> bytes = EncodeDescriptor(velbrook::host::MakeCommand(kActionClear));
  const std::vector<char> expected = {'V', 'b', 'D', '1', 1, 0, 0, 0,
                                      ' ', 't', 'c', 'A', 1,  // "Act ", enumerated
                                      't', 'c', 'A', 'T',     // "TAct"
                                      ' ', 'r', 'l', 'C'};    // "Clr "
  EXPECT_EQ(bytes, expected);
}

// Covers each proper prefix from zero bytes up to one short of the whole, so cuts inside the
// magic, the count, a key and a text all occur.
TEST(Descriptor, EveryTruncationIsRefused) {
  const std::vector<char> bytes = EncodeDescriptor(Sample());
  for (size_t size = 0; size < bytes.size(); ++size) {
    // A copy of exactly `size` bytes, so that a read past it shows under
    // the address sanitizer.
    std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(size));
    Descriptor out;
    EXPECT_FALSE(DecodeDescriptor(cut.data(), cut.size(), &out)) << size;
  }
}

TEST(Descriptor, MalformedContentIsRefused) {
  const std::vector<char> good = EncodeDescriptor(velbrook::host::MakeCommand(kActionClear));
  struct Case {
    const char* what;
    std::vector<char> bytes;
  };
  std::vector<Case> cases;
  // Changes one byte of a copy of the good encoding, so each case has a single defect. The offsets
  // follow the 21-byte layout: magic at 0, count at 4, key at 8, kind at 12.
  auto with = [&](const char* what, size_t at, char value) {
    std::vector<char> b = good;
    b[at] = value;
    cases.push_back({what, b});
  };
  with("bad magic", 3, '2');
  with("unknown kind", 12, 3);
  with("count larger than the bytes", 4, 2);
  // Sets the count's top byte, giving 0x7F000001 items where 13 bytes follow.
  with("forged huge count", 7, 0x7F);
  std::vector<char> trailing = good;
  trailing.push_back(0);
  cases.push_back({"trailing byte", trailing});
  Descriptor twice;
  // The items are pushed directly because a put with the same key would replace the first one.
  twice.items.push_back(velbrook::host::MakeCommand(kActionClear).items[0]);
  twice.items.push_back(twice.items[0]);
  cases.push_back({"duplicate key", EncodeDescriptor(twice)});
  Descriptor longText;
  longText.PutString(kKeyVersion, "abc");
  std::vector<char> overlong = EncodeDescriptor(longText);
  // Offset 13 is 8 bytes of magic and count, 4 of key and 1 of kind: the low byte of the text's
  // length.
  overlong[13] = 4;  // says 4 bytes of text, 3 follow
  cases.push_back({"string longer than the bytes", overlong});

  for (const Case& c : cases) {
    // Starts from a known command, so that a refused decode which had already changed its output
    // would show.
    Descriptor out = velbrook::host::MakeCommand(kActionFirstStep);
    EXPECT_FALSE(DecodeDescriptor(c.bytes.data(), c.bytes.size(), &out)) << c.what;
    EXPECT_EQ(out.Enumerated(kKeyAction), kActionFirstStep) << c.what;  // untouched
  }
  // No items is still a valid descriptor, and decoding it empties the earlier content. Zero bytes
  // are refused, since even the magic is absent.
  Descriptor empty;
  const std::vector<char> none = EncodeDescriptor(empty);
  Descriptor out = velbrook::host::MakeCommand(kActionFirstStep);
  EXPECT_TRUE(DecodeDescriptor(none.data(), none.size(), &out));
  EXPECT_TRUE(out.items.empty());
  EXPECT_FALSE(DecodeDescriptor(nullptr, 0, &out));
}

}  // namespace
