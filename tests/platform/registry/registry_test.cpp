/*
 * Runs the registry through its public calls, partly from forked child processes, so that what one
 * process stores must be found by another. A fixture gives each registry test a device root, and
 * keys are opened by path, written, and read back under other spellings. Children report through
 * their exit status, with a different number for each step that failed. One test switches roots
 * midway to check that stored values stay with their root. The last test needs no root, as it only
 * parses key names.
 */
#include "os/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "test_root.h"

namespace {

using os::RegKey;
using os::RegRoot;
using os::RegStatus;

constexpr wchar_t kIdcKey[] = L"SOFTWARE\\ATM\\DEVINFO\\IDC";

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns a key. After a failed open the caller therefore goes on with the key as
// Open left it.
RegKey OpenKey(const wchar_t* path, bool create = true) {
  RegKey key;
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, path, create, key), RegStatus::Ok) << "key " << path;
  return key;
}

// Runs `body` in a forked child and returns its exit status (the child's
// registry connection is its own).
int InChild(const std::function<int()>& body) {
  pid_t pid = fork();
  // _exit skips exit handlers and static destructors, so the child never runs the cleanup of the
  // test program it was copied from.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code, so it is reported above 128: SIGKILL is 9 and
  // gives 137. Bodies should return small numbers, since only the low 8 bits of an exit code
  // arrive.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class RegistryTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each TEST_F, so the root is set up before the test body
  // and released after it.
  testing_support::TestRoot root_;
};

TEST_F(RegistryTest, NamesIgnoreCaseAndValuesSurviveAProcessThatDies) {
  // The writer is killed without closing anything: committed values stay.
  int writer = InChild([] {
    // With this umask a file created with mode 0666 would end up as 0644. The 0600 check below can
    // therefore only pass if the registry restricts its files itself.
    umask(022);  // a program that forgot to make its umask private
    RegKey key;
    if (RegKey::Open(RegRoot::LocalMachine, kIdcKey, true, key) != RegStatus::Ok) return 1;
    if (key.SetDword(L"BaudRate", 9600) != RegStatus::Ok) return 2;
    if (key.SetString(L"ComPort", L"COM3 \\ Ärger") != RegStatus::Ok) return 3;
    // SIGKILL cannot be caught, so neither the key's destructor nor any exit handler runs. The
    // return below is reached only if raise fails.
    raise(SIGKILL);
    return 4;
  });
  ASSERT_EQ(writer, 128 + SIGKILL);
  // The database and its journal are the owner's alone, whatever the umask.
  for (const char* file : {"registry.db", "registry.db-wal"}) {
    struct stat info {};
    ASSERT_EQ(stat((root_ / file).c_str(), &info), 0) << file;
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }

  // A new process has nothing of the writer's memory, so these values must come from the files.
  // Passing false to Open makes a missing key an error instead of creating it.
  int reader = InChild([] {
    RegKey key;
    DWORD baud = 0;
    std::wstring port;
    if (RegKey::Open(RegRoot::LocalMachine, L"software\\atm\\devinfo\\idc", false, key) != RegStatus::Ok) return 1;
    if (key.GetDword(L"BAUDRATE", baud) != RegStatus::Ok || baud != 9600) return 2;
    if (key.GetString(L"comport", port) != RegStatus::Ok || port != L"COM3 \\ Ärger") return 3;
    return 0;
  });
  EXPECT_EQ(reader, 0);

  // Names keep their first spelling; contents are exact.
  RegKey key = OpenKey(L"SOFTWARE\\atm\\DevInfo\\idc", false);
  // This must overwrite ComPort, not add a third value next to it, which the count of 2 below
  // confirms.
  ASSERT_EQ(key.SetString(L"COMPORT", L"com4"), RegStatus::Ok);
  std::vector<os::RegValue> values;
  ASSERT_EQ(key.ListValues(values), RegStatus::Ok);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].name, L"BaudRate");
  EXPECT_EQ(values[1].name, L"ComPort");
  EXPECT_EQ(values[1].text, L"com4");
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNoValue) {
  constexpr int kPerWriter = 150;
  // The pipe is a starting gate. read returns 0 only once every write end is closed, so both
  // children wait until the parent lets go of its own.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  auto writer = [&](int id) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    // Without this close the child's own copy of the write end would keep its read from ever
    // seeing the end of the pipe.
    close(go[1]);
    char start;
    if (read(go[0], &start, 1) != 0) _exit(9);  // released when the pipe closes
    for (int i = 0; i < kPerWriter; ++i) {
      RegKey key;
      // Both writers also create the same keys and write one shared value.
      const std::wstring path = L"SOFTWARE\\Load\\K" + std::to_wstring(i % 10);
      if (RegKey::Open(RegRoot::LocalMachine, path, true, key) != RegStatus::Ok) _exit(1);
      // For writer 2 and i = 37 this stores w2_37 = 2037 in key K7. Each of the ten keys gets 15
      // such values from each writer.
      if (key.SetDword(L"w" + std::to_wstring(id) + L"_" + std::to_wstring(i), id * 1000 + i) != RegStatus::Ok) _exit(2);
      if (key.SetDword(L"shared", id) != RegStatus::Ok) _exit(3);
    }
    _exit(0);
  };
  pid_t a = writer(1);
  pid_t b = writer(2);
  close(go[0]);
  close(go[1]);
  for (pid_t pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  }

  int found = 0;
  for (int k = 0; k < 10; ++k) {
    RegKey key = OpenKey((L"SOFTWARE\\Load\\K" + std::to_wstring(k)).c_str(), false);
    std::vector<os::RegValue> values;
    ASSERT_EQ(key.ListValues(values), RegStatus::Ok);
    for (const auto& value : values) {
      // Holds 1 or 2, depending on who wrote last, so it has no fixed expected value.
      if (value.name == L"shared") continue;
      // Rebuilds the expected number from the name: w2_37 gives id 2 and i 37, hence 2037.
      const int id = value.name[1] - L'0';
      const int i = std::stoi(value.name.substr(3));
      EXPECT_EQ(value.dword, static_cast<DWORD>(id * 1000 + i)) << value.name;
      ++found;
    }
  }
  // The names are all different, so a lost write shows up as a total below 300.
  EXPECT_EQ(found, 2 * kPerWriter);
}

TEST_F(RegistryTest, StatusOfMissingKeysValuesAndTypes) {
  RegKey missing;
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, L"SOFTWARE\\Nothing", false, missing), RegStatus::NotFound);

  RegKey key = OpenKey(L"\\SOFTWARE\\\\ATM\\ErrorCode\\");  // stray separators are ignored
  EXPECT_EQ(key.path(), L"SOFTWARE\\ATM\\ErrorCode");
  ASSERT_EQ(key.SetString(L"IDC", L"0000000"), RegStatus::Ok);
  ASSERT_EQ(key.SetDword(L"", 7), RegStatus::Ok);  // the default value

  std::wstring text;
  DWORD number = 0;
  EXPECT_EQ(key.GetDword(L"IDC", number), RegStatus::WrongType);
  EXPECT_EQ(key.GetString(L"", text), RegStatus::WrongType);
  EXPECT_EQ(key.GetString(L"TTU", text), RegStatus::NotFound);
  EXPECT_EQ(key.GetDword(L"", number), RegStatus::Ok);
  EXPECT_EQ(number, 7u);
  // A value may change its type.
  ASSERT_EQ(key.SetDword(L"idc", 1), RegStatus::Ok);
  // Reads 1 under the other spelling, so the number replaced the string and does not sit beside
  // it.
  EXPECT_EQ(key.GetDword(L"IDC", number), RegStatus::Ok);
  EXPECT_EQ(number, 1u);

  EXPECT_EQ(key.DeleteValue(L"Idc"), RegStatus::Ok);
  EXPECT_EQ(key.DeleteValue(L"IDC"), RegStatus::NotFound);
  EXPECT_EQ(key.GetDword(L"IDC", number), RegStatus::NotFound);

  // Creating a key created its parents, listed with their own spelling.
  std::vector<std::wstring> subkeys;
  ASSERT_EQ(OpenKey(L"software\\atm", false).ListSubkeys(subkeys), RegStatus::Ok);
  EXPECT_EQ(subkeys, std::vector<std::wstring>{L"ErrorCode"});
  RegKey classes;
  EXPECT_EQ(RegKey::Open(RegRoot::ClassesRoot, L"SOFTWARE\\ATM", false, classes), RegStatus::NotFound);
}

TEST_F(RegistryTest, EachRootHasItsOwnRegistry) {
  ASSERT_EQ(OpenKey(kIdcKey).SetDword(L"Where", 1), RegStatus::Ok);
  // Copied into a string because the pointer from getenv may become invalid when the variable is
  // changed below.
  const std::string first = getenv("ATM_ROOT");
  {
    testing_support::TestRoot other;  // switches ATM_ROOT
    RegKey key;
    // A connection still tied to the first root would find the key here.
    EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, kIdcKey, false, key), RegStatus::NotFound);
    ASSERT_EQ(OpenKey(kIdcKey).SetDword(L"Where", 2), RegStatus::Ok);
  }
  ASSERT_EQ(getenv("ATM_ROOT"), first);
  DWORD where = 0;
  // Reading 1, not 2, shows that the write made under the other root did not reach this one.
  EXPECT_EQ(OpenKey(kIdcKey, false).GetDword(L"Where", where), RegStatus::Ok);
  EXPECT_EQ(where, 1u);
}

TEST(RegKeyNameTest, ParsesRootPrefixes) {
  struct Case {
    const wchar_t* full;
    bool ok;
    RegRoot root;
    const wchar_t* path;
  };
  // Both short and long root names count, in either case. The name must end at a separator or at
  // the end of the text, so HKLMX fails, and a root alone gives an empty path.
  const Case cases[] = {
      {L"HKLM\\SOFTWARE\\ATM", true, RegRoot::LocalMachine, L"SOFTWARE\\ATM"},
      {L"hkey_local_machine\\SOFTWARE\\", true, RegRoot::LocalMachine, L"SOFTWARE"},
      {L"HKCR\\.txt", true, RegRoot::ClassesRoot, L".txt"},
      {L"HKEY_CLASSES_ROOT", true, RegRoot::ClassesRoot, L""},
      {L"HKLMX\\SOFTWARE", false, RegRoot::LocalMachine, L""},
      {L"HKEY_CURRENT_USER\\x", false, RegRoot::LocalMachine, L""},
      {L"SOFTWARE\\ATM", false, RegRoot::LocalMachine, L""},
  };
  for (const Case& c : cases) {
    RegRoot root = RegRoot::LocalMachine;
    std::wstring path;
    ASSERT_EQ(os::ParseRegKeyName(c.full, root, path), c.ok) << c.full;
    if (!c.ok) continue;
    EXPECT_EQ(root, c.root);
    EXPECT_EQ(path, c.path);
  }
}

}  // namespace
