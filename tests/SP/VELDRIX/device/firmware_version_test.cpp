// Firmware versions taken from file names and compared over 8 characters.
#include <gtest/gtest.h>

#include "firmware_version.h"

namespace {

TEST(FirmwareVersion, TakesTheEightCharactersBeforeTheLastDot) {
  struct Case {
    const wchar_t* name;
    bool hasVersion;
    const wchar_t* version;
  };
  // In "FW_3898-02C.v2.bin" the last dot precedes "bin", so the version is the tail of
  // "FW_3898-02C.v2". Without a dot the first eight characters count instead: "3898-02Dnoext"
  // gives "3898-02D", not "02Dnoext".
  const Case cases[] = {
      {L"3898-02B.bin", true, L"3898-02B"},
      {L"FW_3898-02C.bin", true, L"3898-02C"},
      {L"FW_3898-02C.v2.bin", true, L"8-02C.v2"},  // the last dot counts
      {L"3898-02Dnoext", true, L"3898-02D"},
      {L"3898.bin", false, L""},  // fewer than 8 characters: no version
      {L"short", false, L""},
      {L".bin", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "name " << testing::PrintToString(std::wstring(c.name)));
    // The preset text proves that a name without a version leaves the output argument as it was.
    std::wstring version = L"unchanged";
    EXPECT_EQ(veldrix::FirmwareFileVersion(c.name, version), c.hasVersion);
    EXPECT_EQ(version, c.hasVersion ? std::wstring(c.version) : std::wstring(L"unchanged"));
  }
}

TEST(FirmwareVersion, ComparesOnlyTheFirstEightCharacters) {
  // The suffix " V1.00" starts at the ninth character, so it affects neither this result nor the
  // equality below.
  EXPECT_LT(veldrix::CompareFirmwareVersions(L"3898-02A V1.00", L"3898-02B"), 0);
  EXPECT_EQ(veldrix::CompareFirmwareVersions(L"3898-02A V1.00", L"3898-02A"), 0);
  EXPECT_GT(veldrix::CompareFirmwareVersions(L"3898-02A", L"3898-01Z"), 0);
  EXPECT_LT(veldrix::CompareFirmwareVersions(L"", L"3898-01Z"), 0);
}

}  // namespace
