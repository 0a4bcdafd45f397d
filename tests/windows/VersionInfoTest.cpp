// What Windows shows in the DLL's properties (and hosts that list plug-ins by file read):
// its version information.
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Last: windows.h defines macros that would break other headers.
#include <windows.h>

namespace {

// Each char is converted on its own, with no decoding, so the result is right only for ASCII text.
std::wstring widen(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

TEST(VersionInfo, NamesTheProductAndItsVersion) {
  const std::wstring path = widen(QE_MODULE_PATH);
  DWORD ignored = 0;
  // A size of 0 is how the call reports failure, so the test stops here before it reads into an
  // empty buffer.
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version information";
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  // VerQueryValueW copies nothing: this pointer, and the strings found below, point into block,
  // which must outlive them.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Major goes in the high word and minor in the low: 1.2 gives 0x00010002.
  EXPECT_EQ(fixed->dwFileVersionMS, DWORD(QE_VERSION_MAJOR) << 16 | QE_VERSION_MINOR);
  // The low word must be zero: patch 3 gives 0x00030000.
  EXPECT_EQ(fixed->dwFileVersionLS, DWORD(QE_VERSION_PATCH) << 16);
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));

  struct Entry {
    const wchar_t* name;
    std::wstring value;
  };
  const Entry entries[] = {{L"ProductName", L"Quorvane Ensemble"},
                           {L"FileVersion", widen(QE_VERSION)},
                           {L"OriginalFilename", L"QuorvaneEnsemble.dll"}};
  for (const Entry& entry : entries) {
    // The lookup names a single language and code page block, so strings stored under another
    // block are not found.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + entry.name;
    wchar_t* value = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
        << "no " << std::string(key.begin(), key.end());
    EXPECT_EQ(std::wstring(value), entry.value);
  }
}

}  // namespace
