// The Windows module as the host application meets it: loaded with
// LoadLibraryW, its "PIPL" and "AETE" resources read with FindResourceW
// before any call, PluginMain found with GetProcAddress by the name the
// property list gives, and one scripted session run through it.
//
// The resources' every byte is checked from Linux (tests/resources); here
// the point is that what the host reads agrees with what the module does:
// the entry point it names, the terminology it links to, and the codes the
// command reader expects.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ModuleRun.h"
#include "ScriptingCodes.h"

namespace {

using moduletest::EngineResize;
using moduletest::ModuleRun;
using moduletest::Status;
using moduletest::TestImage;

constexpr WORD kResourceId = 16000;

HMODULE Module(const ModuleRun& run) {
  return static_cast<HMODULE>(run.module.native());
}

// The bytes of a resource, as the host reads them; empty when missing.
std::vector<uint8_t> ReadResource(HMODULE module, const wchar_t* type, WORD id) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return {};
  const auto* begin = static_cast<const uint8_t*>(bytes);
  return {begin, begin + SizeofResource(module, found)};
}

// Little-endian fields in order; `ok` turns false when one runs past the end.
class Fields {
 public:
  explicit Fields(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  uint32_t U(size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) value |= uint32_t{Byte()} << (8 * i);
    return value;
  }
  OSType Code() { return U(4); }
  std::string Text(size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) text += static_cast<char>(Byte());
    return text;
  }
  std::string LengthPrefixed() { return Text(Byte()); }
  bool ok() const { return ok_; }
  bool AtEnd() const { return ok_ && at_ == bytes_.size(); }

 private:
  uint8_t Byte() {
    if (at_ >= bytes_.size()) {
      ok_ = false;
      return 0;
    }
    return bytes_[at_++];
  }

  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

struct Property {
  OSType key;
  std::vector<uint8_t> data;
};

std::vector<Property> Properties(const std::vector<uint8_t>& pipl) {
  Fields fields(pipl);
  fields.U(2);  // leading value
  fields.U(4);  // version
  const uint32_t count = fields.U(4);
  std::vector<Property> properties;
  for (uint32_t i = 0; i < count && fields.ok(); ++i) {
    fields.Code();  // vendor
    Property property{fields.Code(), {}};
    fields.U(4);  // id
    const uint32_t length = fields.U(4);
    for (uint32_t b = 0; b < length; ++b) {
      property.data.push_back(static_cast<uint8_t>(fields.U(1)));
    }
    properties.push_back(property);
  }
  EXPECT_TRUE(fields.AtEnd());
  return properties;
}

const Property* FindProperty(const std::vector<Property>& properties, OSType key) {
  for (const Property& property : properties) {
    if (property.key == key) return &property;
  }
  return nullptr;
}

class WindowsModule : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(run.loaded) << run.module.error(); }
  ModuleRun run;
};

TEST_F(WindowsModule, PropertyListNamesTheExportedEntryAndTheTerminology) {
  const std::vector<uint8_t> pipl = ReadResource(Module(run), L"PIPL", kResourceId);
  ASSERT_FALSE(pipl.empty());
  const std::vector<Property> properties = Properties(pipl);
  ASSERT_EQ(properties.size(), 8u);

  const Property* kind = FindProperty(properties, FourCC("kind"));
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(Fields(kind->data).Code(), FourCC("8BFM"));

  // The name the host resolves is the one the module exports.
  const Property* entry = FindProperty(properties, FourCC("8664"));
  ASSERT_NE(entry, nullptr);
  const std::string name(reinterpret_cast<const char*>(entry->data.data()));
  EXPECT_EQ(name, "PluginMain");
  const FARPROC resolved = GetProcAddress(Module(run), name.c_str());
  EXPECT_EQ(reinterpret_cast<void (*)()>(resolved),
            reinterpret_cast<void (*)()>(run.module.entry()));

  const Property* link = FindProperty(properties, FourCC("hstm"));
  ASSERT_NE(link, nullptr);
  Fields fields(link->data);
  fields.U(4);  // version
  EXPECT_EQ(fields.Code(), FourCC("qzVb"));
  EXPECT_EQ(fields.Code(), FourCC("qzVb"));
  const uint32_t terminology = fields.U(2);
  EXPECT_EQ(terminology, kResourceId);
  EXPECT_FALSE(ReadResource(Module(run), L"AETE",
                            static_cast<WORD>(terminology)).empty());
}

TEST_F(WindowsModule, TerminologyDeclaresTheCodesTheCommandReaderExpects) {
  const std::vector<uint8_t> aete = ReadResource(Module(run), L"AETE", kResourceId);
  ASSERT_FALSE(aete.empty());
  Fields fields(aete);
  fields.U(2);
  fields.U(1);
  fields.U(1);
  fields.U(2);
  fields.U(2);
  ASSERT_EQ(fields.U(2), 1u);  // one suite
  fields.LengthPrefixed();
  fields.LengthPrefixed();
  EXPECT_EQ(fields.Code(), FourCC("qzVb"));
  fields.U(2);
  fields.U(2);
  ASSERT_EQ(fields.U(2), 1u);  // one event
  EXPECT_EQ(fields.LengthPrefixed(), "Velbrook");
  fields.LengthPrefixed();
  EXPECT_EQ(fields.Code(), FourCC("qzVb"));  // class
  EXPECT_EQ(fields.Code(), FourCC("qzVb"));  // id
  fields.Code();                             // reply
  fields.LengthPrefixed();
  fields.U(2);
  fields.Code();                             // direct parameter
  fields.LengthPrefixed();
  fields.U(2);

  const OSType keys[] = {kKeyAction, kKeySharpness};
  const OSType types[] = {kTypeAction, kTypeSharpness};
  ASSERT_EQ(fields.U(2), 2u);
  for (int i = 0; i < 2; ++i) {
    fields.LengthPrefixed();
    EXPECT_EQ(fields.Code(), keys[i]);
    EXPECT_EQ(fields.Code(), types[i]);
    fields.LengthPrefixed();
    fields.U(2);
  }
  EXPECT_EQ(fields.U(2), 0u);  // classes
  EXPECT_EQ(fields.U(2), 0u);  // comparison operators

  const std::vector<OSType> values[] = {
      {kActionFirstStep, kActionSecondStep, kActionClear, kActionGetVersion},
      {kSharpnessSmoother, kSharpnessNormal, kSharpnessSharper}};
  ASSERT_EQ(fields.U(2), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(fields.Code(), types[i]);
    ASSERT_EQ(fields.U(2), values[i].size());
    for (OSType value : values[i]) {
      fields.LengthPrefixed();
      EXPECT_EQ(fields.Code(), value);
      fields.LengthPrefixed();
    }
  }
  EXPECT_TRUE(fields.AtEnd());
}

// The file's version, as Windows shows it, is the one "GVrs" answers with:
// 2.0.1.0 reads "2.01".
TEST_F(WindowsModule, VersionResourceMatchesTheVersionAnswer) {
  wchar_t file[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(Module(run), file, MAX_PATH), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
  ASSERT_NE(size, 0u);
  std::vector<uint8_t> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(file, 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed),
                             &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
  EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
  const std::string shown = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                            std::to_string(LOWORD(fixed->dwFileVersionMS)) +
                            std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0u);

  const auto answer = run.Run(kActionGetVersion);
  EXPECT_EQ(answer.answer.String(kKeyVersion), shown);
}

// As the user's script runs it: the version check, the capture, the
// document resized, the rendering, then a clear and a stray action.
TEST_F(WindowsModule, ScriptedResizeThenTheOtherActions) {
  const auto version = run.Run(kActionGetVersion);
  EXPECT_EQ(version.result, noErr);
  EXPECT_EQ(Status(version), kStatusOK);
  EXPECT_EQ(version.answer.String(kKeyVersion), std::string(kVersionText));

  const std::vector<uint8_t> source = TestImage(91, 57);
  run.Load(source, 91, 57);
  const auto first = run.Run(kActionFirstStep);
  ASSERT_EQ(first.result, noErr);
  EXPECT_EQ(Status(first), kStatusOK);
  EXPECT_TRUE(first.Clean());

  run.host.document().Resize(40, 25);
  const auto second = run.Run(kActionSecondStep, kSharpnessSharper);
  ASSERT_EQ(second.result, noErr);
  EXPECT_EQ(Status(second), kStatusOK);
  EXPECT_TRUE(second.Clean());
  EXPECT_EQ(run.host.LiveBuffers(), 0);
  // 40 of 91 is 43 percent: a reduction, so "sharper" takes radius 6, beta 5.
  EXPECT_TRUE(run.host.document().pixels() ==
              EngineResize(source, 91, 57, 40, 25, 6, 5.0));

  const std::vector<uint8_t> rendered = run.host.document().pixels();
  const auto clear = run.Run(kActionClear);
  EXPECT_EQ(Status(clear), kStatusOK);
  EXPECT_TRUE(clear.Clean());
  const auto stray = run.Run(FourCC("Zzzz"));
  EXPECT_EQ(Status(stray), kStatusUnknown);
  EXPECT_EQ(stray.result, noErr);
  EXPECT_TRUE(stray.Clean());
  EXPECT_TRUE(run.host.document().pixels() == rendered);
  EXPECT_EQ(run.host.LiveBuffers(), 0);
}

}  // namespace
