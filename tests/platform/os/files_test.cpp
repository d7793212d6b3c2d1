/*
 * Checks wildcard matching on its own, then listing, existence and deletion of files named by
 * machine paths, which may use backslashes or slashes. Each file test builds its own TestRoot,
 * writes through host paths and looks the files up through the os functions. Patterns ignore ASCII
 * case, but the existence check takes names exactly.
 */
#include "os/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_root.h"

namespace {

TEST(FilesTest, PatternMatchesAsWindowsWould) {
  struct Case {
    const wchar_t* pattern;
    const wchar_t* name;
    bool match;
  };
  // A star may take nothing or run past an earlier match: in "aXXbYbYc" it can cover a second b
  // before the final c. A question mark needs exactly one character, so ".txt" fails "?.txt".
  // "3898.bin" fails only for want of the hyphen, whereas the ending ".*" also accepts
  // "ICRW3898-02A", which has no dot.
  const Case cases[] = {
      {L"*.*", L"README", true},  // "*.*" also takes a name without a dot
      {L"*.*", L"a.b.c", true},
      {L"*3898-*.*", L"ICRW3898-02A.bin", true},
      {L"*3898-*.*", L"icrw3898-02a.BIN", true},
      {L"*3898-*.*", L"ICRW3898-02A", true},
      {L"*3898-*.*", L"ICRW3899-02A.bin", false},
      {L"*3898-*.*", L"3898.bin", false},
      {L"?.txt", L"a.txt", true},
      {L"?.txt", L"ab.txt", false},
      {L"?.txt", L".txt", false},
      {L"*.TXT", L"x.txt", true},
      {L"*.txt", L"x.txt.bak", false},
      {L"*.bin", L"README", false},
      {L"a*b*c", L"aXXbYbYc", true},
      {L"a*b*c", L"aXbY", false},
      {L"*", L"anything", true},
      {L"", L"x", false},
      {L"\u00C4*", L"\u00E4x", false},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::MatchFilePattern(c.pattern, c.name), c.match)
        << std::filesystem::path(c.pattern).string() << " vs " << std::filesystem::path(c.name).string();
  }
}

TEST(FilesTest, FindFilesListsMatchingRegularFilesSorted) {
  testing_support::TestRoot root;
  for (const char* name : {"ICRW3898-02A.bin", "icrw3898-01B.BIN", "ICRW3898-03", "OTHER.bin"}) {
    root.WriteFile(std::string("ATM/Firm/") + name, "x");
  }
  std::filesystem::create_directories(root / "ATM/Firm/DIR3898-1.d");  // folders never match

  std::vector<std::wstring> names;
  ASSERT_TRUE(os::FindFiles(L"\\ATM\\Firm\\*3898-*.*", names));
  // The order goes by character code, not by alphabet: capitals come before small letters, so
  // "icrw3898-01B.BIN" is last despite its lower number.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"ICRW3898-02A.bin", L"ICRW3898-03", L"icrw3898-01B.BIN"}));

  // `names` is reused on purpose: each successful call must replace the earlier list, not add to
  // it.
  ASSERT_TRUE(os::FindFiles(L"/ATM/Firm/*.bin", names));
  EXPECT_EQ(names, (std::vector<std::wstring>{L"ICRW3898-02A.bin", L"OTHER.bin", L"icrw3898-01B.BIN"}));

  ASSERT_TRUE(os::FindFiles(L"\\ATM\\Firm\\*.zip", names));
  // No match is a success with an empty list. A missing folder, or a path that climbs with "..",
  // is a failure.
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(os::FindFiles(L"\\ATM\\Missing\\*.*", names));
  EXPECT_FALSE(os::FindFiles(L"\\ATM\\..\\..\\*.*", names));
}

TEST(FilesTest, DeleteAndExistTakeFilesOnly) {
  testing_support::TestRoot root;
  root.WriteFile("ATM/x.bin", "x");
  std::filesystem::create_directories(root / "ATM/folder");

  EXPECT_TRUE(os::MachineFileExists(L"\\ATM\\x.bin"));
  EXPECT_FALSE(os::MachineFileExists(L"\\ATM\\X.BIN"));  // names are case-sensitive
  EXPECT_FALSE(os::MachineFileExists(L"\\ATM\\folder"));
  // A path with ".." is refused even where it would lead back to an existing file.
  EXPECT_FALSE(os::MachineFileExists(L"\\ATM\\..\\ATM\\x.bin"));

  EXPECT_FALSE(os::DeleteMachineFile(L"\\ATM\\folder"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "ATM/folder"));
  EXPECT_TRUE(os::DeleteMachineFile(L"/ATM/x.bin"));
  EXPECT_FALSE(std::filesystem::exists(root / "ATM/x.bin"));
  // The second delete fails because the file is already gone, so true means that this call removed
  // it.
  EXPECT_FALSE(os::DeleteMachineFile(L"\\ATM\\x.bin"));
}

}  // namespace
