// Import and export of text registry files.
#include <gtest/gtest.h>

#include <string>

#include "os/registry.h"
#include "test_root.h"

namespace {

using os::RegKey;
using os::RegRoot;
using os::RegStatus;

// Gives every test its own root, and so an empty registry, for as long as the test runs. The two
// Get overloads open the key without creating it, and the type of the output argument decides
// whether a string or a number is read.
class RegFileTest : public ::testing::Test {
 protected:
  static RegStatus Get(const wchar_t* path, const wchar_t* name, std::wstring& text) {
    RegKey key;
    RegStatus status = RegKey::Open(RegRoot::LocalMachine, path, false, key);
    // If the key cannot be opened, that status is returned and the output stays untouched, so
    // NotFound can mean a missing key or a missing value.
    return status == RegStatus::Ok ? key.GetString(name, text) : status;
  }
  static RegStatus Get(const wchar_t* path, const wchar_t* name, DWORD& number) {
    RegKey key;
    RegStatus status = RegKey::Open(RegRoot::LocalMachine, path, false, key);
    return status == RegStatus::Ok ? key.GetDword(name, number) : status;
  }

  testing_support::TestRoot root_;
};

TEST_F(RegFileTest, ImportsEveryLineKind) {
  {
    RegKey key;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, L"SOFTWARE\\ATM", true, key), RegStatus::Ok);
    // Stored first so that the "=-" line in the import has something to delete.
    ASSERT_EQ(key.SetString(L"Obsolete", L"x"), RegStatus::Ok);
  }
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; a comment\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ATM]\r\n"
      "@=\"default\"\r\n"
      "\"Obsolete\"=-\r\n"
      "\"Path\"=\"C:\\\\ATM\\\\\\\"x\\\"\"   ; trailing comment\r\n"
      "\"Count\" = dword:0000000A\r\n"
      "\"Max\"=DWORD:ffffffff\r\n"
      "[HKLM\\SOFTWARE\\ATM\\Empty]\r\n";
  std::string error;
  // The text mixes long and short root names, upper and lower case in dword, and spaces around an
  // equals sign; all of these must be accepted.
  ASSERT_EQ(os::ImportRegText(text, error), RegStatus::Ok) << error;

  std::wstring value;
  DWORD number = 0;
  EXPECT_EQ(Get(L"SOFTWARE\\ATM", L"", value), RegStatus::Ok);
  EXPECT_EQ(value, L"default");
  EXPECT_EQ(Get(L"SOFTWARE\\ATM", L"Path", value), RegStatus::Ok);
  // Two levels of escaping are undone here: the compiler turns four backslashes into two, and the
  // import turns those two into one.
  EXPECT_EQ(value, L"C:\\ATM\\\"x\"");
  EXPECT_EQ(Get(L"SOFTWARE\\ATM", L"Obsolete", value), RegStatus::NotFound);
  // Stored as Count and asked for as count: value names ignore case.
  EXPECT_EQ(Get(L"SOFTWARE\\ATM", L"count", number), RegStatus::Ok);
  EXPECT_EQ(number, 10u);
  EXPECT_EQ(Get(L"SOFTWARE\\ATM", L"Max", number), RegStatus::Ok);
  EXPECT_EQ(number, 0xFFFFFFFFu);
  RegKey empty;
  // A key line with no values under it still creates the key.
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, L"SOFTWARE\\ATM\\Empty", false, empty), RegStatus::Ok);
}

TEST_F(RegFileTest, ReadsUtf16FilesAndTheOlderHeader) {
  const std::wstring wide = L"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ATM]\r\n\"Name\"=\"Grüße €\"\r\n";
  // The byte order mark FF FE announces little-endian UTF-16, so the loop writes the low byte
  // first. The euro sign, 20AC, becomes AC 20. Every character here fits in 16 bits, so no
  // surrogate pairs are needed.
  std::string bytes = "\xFF\xFE";
  for (wchar_t c : wide) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>((c >> 8) & 0xFF);
  }
  root_.WriteFile("in.reg", bytes);
  std::string error;
  ASSERT_EQ(os::ImportRegFile((root_ / "in.reg").string(), error), RegStatus::Ok) << error;
  std::wstring value;
  EXPECT_EQ(Get(L"SOFTWARE\\ATM", L"name", value), RegStatus::Ok);
  EXPECT_EQ(value, L"Grüße €");
}

TEST_F(RegFileTest, MalformedFileImportsNothingAndNamesItsLine) {
  struct Case {
    const char* text;
    const char* error;  // expected start of the message
  };
  const Case cases[] = {
      {"", "line 1:"},
      {"REGEDIT5\n[HKLM\\A]\n", "line 1:"},
      {"REGEDIT4\n\"x\"=\"y\"\n", "line 2:"},
      {"REGEDIT4\n[HKLM\\A]\n\"Good\"=\"y\"\n\"Bad\"=\"unclosed\n", "line 4:"},
      {"REGEDIT4\n[HKLM\\A]\n\"Good\"=\"y\"\n\"Bad\"=dword:123456789\n", "line 4:"},
      {"REGEDIT4\n[HKLM\\A]\n\"Good\"=\"y\"\n\n\"Bad\"=dword:xyz\n", "line 5:"},
      {"REGEDIT4\n[HKLM\\A]\n\"Good\"=\"y\"\n\"Bad\"=hex:01,02\n", "line 4:"},
      {"REGEDIT4\n[HKLM\\A]\n\"Good\"=\"y\"\n\"Bad\"=\"a\\qb\"\n", "line 4:"},
      {"REGEDIT4\n[HKLM\\A]\n\"Good\"=\"y\"\n\"Bad\"=\"a\" junk\n", "line 4:"},
      {"REGEDIT4\n[HKLM\\A]\n\"Good\"=\"y\"\nBad=\"a\"\n", "line 4:"},
      {"REGEDIT4\n[HKLM\\A]\n\"Good\"=\"y\"\n[HKEY_USERS\\B]\n", "line 4:"},
      {"REGEDIT4\n[HKLM\\A]\n\"Good\"=\"y\"\n[HKLM\\B\n", "line 4:"},
      {"REGEDIT4\n[HKLM\\A]\n\"Good\"=\"y\"\n[-HKLM\\B]\n", "line 4:"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(os::ImportRegText(c.text, error), RegStatus::Failed) << c.text;
    // rfind with position 0 only matches at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
    RegKey key;
    // Nothing may have been stored, not even the key that was valid.
    EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, L"A", false, key), RegStatus::NotFound) << c.text;
  }
}

TEST_F(RegFileTest, KeepExistingAddsOnlyWhatIsMissing) {
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, L"SOFTWARE\\ATM", true, key), RegStatus::Ok);
  ASSERT_EQ(key.SetDword(L"Changed", 5), RegStatus::Ok);
  ASSERT_EQ(key.SetString(L"Kept", L"mine"), RegStatus::Ok);
  // One line for each situation: a value that exists under another spelling of its case, a
  // deletion of an existing value, and a value that is missing.
  const char* defaults =
      "REGEDIT4\n[HKLM\\SOFTWARE\\ATM]\n\"changed\"=dword:00000001\n\"Kept\"=-\n\"New\"=\"added\"\n";
  std::string error;
  ASSERT_EQ(os::ImportRegText(defaults, os::RegImportMode::KeepExisting, error), RegStatus::Ok) << error;
  DWORD number = 0;
  std::wstring text;
  EXPECT_EQ(key.GetDword(L"Changed", number), RegStatus::Ok);
  EXPECT_EQ(number, 5u);
  // KeepExisting also ignores the deletion line, so Kept survives.
  EXPECT_EQ(key.GetString(L"Kept", text), RegStatus::Ok);
  EXPECT_EQ(key.GetString(L"New", text), RegStatus::Ok);
  EXPECT_EQ(text, L"added");

  // The same text in Overwrite mode changes the 5 to 1 and carries out the deletion. The key
  // opened at the start sees both changes without being opened again.
  ASSERT_EQ(os::ImportRegText(defaults, os::RegImportMode::Overwrite, error), RegStatus::Ok) << error;
  EXPECT_EQ(key.GetDword(L"Changed", number), RegStatus::Ok);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(key.GetString(L"Kept", text), RegStatus::NotFound);
}

TEST_F(RegFileTest, ExportThenImportIntoAnotherRootGivesTheSameRegistry) {
  const char* original =
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ATM\\DEVINFO\\IDC]\n"
      "@=\"dflt\"\n"
      "\"Port\"=\"C:\\\\x \\\"q\\\" ä\"\n"
      "\"Baud\"=dword:00002580\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ATM\\DEVINFO\\TTU]\n"
      "[HKEY_CLASSES_ROOT\\.wav]\n"
      "\"Empty\"=\"\"\n";
  std::string error;
  ASSERT_EQ(os::ImportRegText(original, error), RegStatus::Ok) << error;
  std::string exported;
  // An empty path exports all roots, here both HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT.
  ASSERT_EQ(os::ExportRegText(L"", exported), RegStatus::Ok);
  EXPECT_NE(exported.find("\"Port\"=\"C:\\\\x \\\"q\\\" ä\"\n"), std::string::npos) << exported;
  EXPECT_NE(exported.find("\"Baud\"=dword:00002580\n"), std::string::npos) << exported;

  std::string subtree;
  // The path may use the short root name and any case, but the output has the full root name and
  // the case in which the key was stored. A key without values gives just its header line.
  ASSERT_EQ(os::ExportRegText(L"hklm\\software\\atm\\devinfo\\ttu", subtree), RegStatus::Ok);
  EXPECT_EQ(subtree, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ATM\\DEVINFO\\TTU]\n");
  EXPECT_EQ(os::ExportRegText(L"HKLM\\SOFTWARE\\Missing", subtree), RegStatus::NotFound);

  // The import and export calls take no root argument; this second TestRoot is what moves them to
  // a fresh registry, so the values found afterwards come from the exported text.
  testing_support::TestRoot other;
  ASSERT_EQ(os::ImportRegText(exported, error), RegStatus::Ok) << error;
  std::string again;
  ASSERT_EQ(os::ExportRegText(L"", again), RegStatus::Ok);
  // Comparing the whole text also requires the export to list keys and values in an order that
  // does not change between registries.
  EXPECT_EQ(again, exported);
  std::wstring port;
  EXPECT_EQ(Get(L"SOFTWARE\\ATM\\DEVINFO\\IDC", L"port", port), RegStatus::Ok);
  EXPECT_EQ(port, L"C:\\x \"q\" ä");
}

TEST_F(RegFileTest, ExportRefusesTextItCannotWrite) {
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, L"SOFTWARE\\ATM", true, key), RegStatus::Ok);
  // The line break would split the quoted value over two lines. The export starts one key higher,
  // so a single such value below the path is enough to make it fail.
  ASSERT_EQ(key.SetString(L"Lines", L"one\ntwo"), RegStatus::Ok);
  std::string out;
  EXPECT_EQ(os::ExportRegText(L"HKLM\\SOFTWARE", out), RegStatus::Failed);
}

}  // namespace
