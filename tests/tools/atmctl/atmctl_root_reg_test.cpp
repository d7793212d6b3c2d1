/*
 * Runs the built atmctl program as a child process and checks its exit status, standard output and
 * error text. The fixture's TestRoot exports ATM_ROOT, which the child inherits, so each command
 * works on files private to the test. State passes from one command to the next only through that
 * root, which is why the order of the calls within a test matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "os/registry.h"
#include "test_root.h"

namespace {

using testing_support::RunProgram;
using testing_support::RunResult;

constexpr char kIdc[] = "HKLM\\SOFTWARE\\ATM\\DEVINFO\\IDC";

class AtmctlTest : public ::testing::Test {
 protected:
  // Runs atmctl on this test's root with the given config folder.
  RunResult Atmctl(const std::vector<std::string>& args, const std::string& configDir = "") {
    // The config folder is handed over on every call, so a test chooses it per command; ATM_ROOT
    // is not listed because it comes from the environment.
    return RunProgram(testing_support::BinPath("atmctl"), args, {{"ATM_CONFIG_DIR", configDir}});
  }

  // Created anew for each test, so registry values set in one are not seen by another.
  testing_support::TestRoot root_;
};

TEST_F(AtmctlTest, ExitStatusTellsBadArgumentsFromFailedOperations) {
  root_.WriteFile("bad.reg", "REGEDIT4\n[HKLM\\SOFTWARE\\X]\n\"a\"=\"1\"\n\"b\"=dword:zz\n");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* error;  // part of the one-line message on stderr
  };
  const std::string badReg = (root_ / "bad.reg").string();
  const Case cases[] = {
      {{}, 2, "usage"},
      {{"nosuch"}, 2, "unknown group"},
      {{"reg"}, 2, "missing command"},
      {{"reg", "frob"}, 2, "unknown command"},
      {{"reg", "get"}, 2, "needs KEY"},
      {{"reg", "get", "HKCU\\x"}, 2, "bad key"},
      {{"reg", "set", kIdc, "Baud"}, 2, "needs KEY NAME"},
      {{"reg", "set", kIdc, "Baud", "9600"}, 2, "bad data"},
      {{"reg", "set", kIdc, "Baud", "dword:4294967296"}, 2, "bad data"},
      {{"reg", "set", kIdc, "Baud", "dword:-1"}, 2, "bad data"},
      {{"reg", "del", kIdc}, 2, "needs KEY NAME"},
      {{"reg", "list", kIdc, "extra"}, 2, "at most one"},
      {{"root", "init", "--bogus"}, 2, "unknown option"},
      {{"reg", "get", kIdc, "Baud"}, 1, "not found"},
      {{"reg", "del", kIdc, "Baud"}, 1, "not found"},
      {{"reg", "list", "HKLM\\SOFTWARE\\Nothing"}, 1, "not found"},
      {{"reg", "export", "HKLM\\SOFTWARE\\Nothing"}, 1, "not found"},
      {{"reg", "import", (root_ / "missing.reg").string()}, 1, "cannot read"},
      {{"reg", "import", badReg}, 1, "line 4:"},
      {{"help", "nosuch"}, 2, "expected one GROUP"},
      // A payload that is not JSON is named with where and why; an option
      // atmctl does not know is never taken for a payload.
      {{"xfs", "send", "Reader1", "Common.Status", R"({"track1":true)"},
       2,
       "the payload is not a JSON object: line 1, column 15: unexpected end of input"},
      {{"xfs", "send", "Reader1", "Common.Status", "{\"a\":\n tru}"}, 2, "line 2, column 5: invalid literal"},
      {{"xfs", "send", "Reader1", "Common.Status", "[1]"}, 2, "not an object but an array"},
      {{"xfs", "send", "Reader1", "Common.Status", "--tiemout", "5"}, 2, "unknown option '--tiemout'"},
      {{"xfs", "watch", "Reader1", "--verbose"}, 2, "unknown or incomplete option '--verbose'"},
  };
  for (const Case& c : cases) {
    RunResult r = Atmctl(c.args);
    // Joins the arguments so that a failure shows which command line it belongs to.
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.exitCode, c.exitCode) << shown << "\n" << r.err;
    // Only a part of the message is compared, so the wording around it can change freely.
    EXPECT_NE(r.err.find(c.error), std::string::npos) << shown << "\n" << r.err;
  }
  // The malformed file wrote nothing, not even its good first value.
  EXPECT_EQ(Atmctl({"reg", "list", "HKLM\\SOFTWARE\\X"}).exitCode, 1);
}

// Help is asked for in many ways: every one prints the group's help on
// standard output and exits 0, wherever the --help stands.
TEST_F(AtmctlTest, EveryGroupAndCommandAnswersHelp) {
  // A command added to atmctl has to be entered here to be covered. "status" has no commands below
  // it, so only the two group forms are tried for it.
  const std::map<std::string, std::vector<std::string>> commands = {
      {"board", {"status", "door", "fkey", "type"}},
      {"nvram", {"read", "write", "log"}},
      {"pinpad", {"start", "stop"}},
      {"reader", {"status", "plug", "unplug", "insert", "withdraw", "dip", "fault", "faults", "firmware", "calls"}},
      {"reg", {"get", "set", "del", "list", "import", "export"}},
      {"root", {"init", "path"}},
      {"status", {}},
      {"terminal", {"start", "type", "key", "switch", "close", "screen", "state"}},
      {"xfs", {"list", "discover", "send", "watch"}},
  };
  auto expectHelp = [&](const std::vector<std::string>& args, const std::string& group) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    const RunResult r = Atmctl(args);
    EXPECT_EQ(r.exitCode, 0) << shown << "\n" << r.err;
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // output begins with this usage line.
    EXPECT_EQ(r.out.rfind("usage: atmctl " + group, 0), 0u) << shown << "\n" << r.out;
    // Help that was asked for is not an error, so nothing may appear on standard error.
    EXPECT_EQ(r.err, "") << shown;
  };
  for (const auto& [group, names] : commands) {
    expectHelp({group, "--help"}, group);
    expectHelp({"help", group}, group);
    for (const auto& name : names) {
      expectHelp({group, name, "--help"}, group);
      // The two extra words would not fit most commands; help has to win before the arguments are
      // checked.
      expectHelp({group, name, "some", "argument", "-h"}, group);
    }
  }
  // Without the last option this is a complete command; with it, help is printed and nothing needs
  // to be listening.
  expectHelp({"xfs", "send", "CardReader1", "Common.Status", "--help"}, "xfs");
  // Without a group both forms print the general usage, recognised by the literal word GROUP.
  for (const std::vector<std::string>& overview : {std::vector<std::string>{"--help"}, {"help"}}) {
    const RunResult r = Atmctl(overview);
    EXPECT_EQ(r.exitCode, 0) << overview[0];
    EXPECT_EQ(r.out.rfind("usage: atmctl GROUP", 0), 0u) << r.out;
  }
}

TEST_F(AtmctlTest, RegCommandsWriteReadListAndMoveValuesBetweenRoots) {
  // Hexadecimal input is accepted: 0x2580 is 9600, the form in which get prints it below.
  ASSERT_EQ(Atmctl({"reg", "set", kIdc, "BaudRate", "dword:0x2580"}).exitCode, 0);
  ASSERT_EQ(Atmctl({"reg", "set", kIdc, "Port", "string:COM3 \"x\""}).exitCode, 0);
  // An empty name addresses the key's default value, which get reads when no name is given and
  // list shows as "@".
  ASSERT_EQ(Atmctl({"reg", "set", kIdc, "", "string:default"}).exitCode, 0);

  // Keys and names are found whatever their case, while list further down shows them as they were
  // first written.
  EXPECT_EQ(Atmctl({"reg", "get", "hklm\\software\\atm\\devinfo\\idc", "BAUDRATE"}).out, "9600\n");
  EXPECT_EQ(Atmctl({"reg", "get", kIdc, "port"}).out, "COM3 \"x\"\n");
  EXPECT_EQ(Atmctl({"reg", "get", kIdc}).out, "default\n");
  // Only the direct subkey is listed, marked by a trailing backslash; the values deeper down do
  // not appear.
  EXPECT_EQ(Atmctl({"reg", "list", "HKLM\\SOFTWARE\\ATM"}).out, "DEVINFO\\\n");
  EXPECT_EQ(Atmctl({"reg", "list", kIdc}).out,
            "BaudRate = dword:9600 (0x00002580)\nPort = string:COM3 \"x\"\n@ = string:default\n");

  RunResult exported = Atmctl({"reg", "export", "HKLM\\SOFTWARE\\ATM"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  // Deleted after the export was taken, so the exported text still holds Port although this root
  // no longer does.
  ASSERT_EQ(Atmctl({"reg", "del", kIdc, "PORT"}).exitCode, 0);
  EXPECT_EQ(Atmctl({"reg", "get", kIdc, "Port"}).exitCode, 1);

  // Constructing a second root points ATM_ROOT at it, so every Atmctl call from here on works on
  // `other`, which starts without these values. It is destroyed before the fixture's root and
  // hands the variable back.
  testing_support::TestRoot other;
  other.WriteFile("atm.reg", exported.out);
  RunResult imported = Atmctl({"reg", "import", (other / "atm.reg").string()});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(Atmctl({"reg", "get", kIdc, "Port"}).out, "COM3 \"x\"\n");
  // Exporting again must give the same text, so nothing is lost or reordered on the way through a
  // file.
  EXPECT_EQ(Atmctl({"reg", "export", "HKLM\\SOFTWARE\\ATM"}).out, exported.out);
}

TEST_F(AtmctlTest, RootInitImportsDefaultsAndKeepsChangesUnlessForced) {
  // The delivered config (other init steps need their files) with our own registry defaults.
  std::filesystem::copy(std::filesystem::path(ATM_BIN_DIR) / ".." / "share" / "atm" / "config", root_ / "cfg",
                        std::filesystem::copy_options::recursive);
  // Overwrites the copied defaults with two known values, so the checks do not depend on what is
  // delivered.
  root_.WriteFile("cfg/defaults.reg",
                  "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ATM\\DEVINFO\\IDC]\n"
                  "\"BaudRate\"=dword:00002580\n\"Port\"=\"COM1\"\n");
  const std::string config = (root_ / "cfg").string();
  // TestRoot has already created the layout, so it is removed to make the directory check below
  // mean something.
  std::filesystem::remove_all(root_ / "ATM");  // init restores the layout

  RunResult init = Atmctl({"root", "init"}, config);
  ASSERT_EQ(init.exitCode, 0) << init.err;
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "ATM" / "Trace"));
  EXPECT_EQ(Atmctl({"reg", "get", kIdc, "Port"}).out, "COM1\n");

  // One value is changed and one deleted, because the second init has to treat them differently.
  ASSERT_EQ(Atmctl({"reg", "set", kIdc, "Port", "string:COM7"}).exitCode, 0);
  ASSERT_EQ(Atmctl({"reg", "del", kIdc, "BaudRate"}).exitCode, 0);
  ASSERT_EQ(Atmctl({"root", "init"}, config).exitCode, 0);
  EXPECT_EQ(Atmctl({"reg", "get", kIdc, "Port"}).out, "COM7\n");       // the operator's value stays
  EXPECT_EQ(Atmctl({"reg", "get", kIdc, "BaudRate"}).out, "9600\n");   // the missing one returns

  // With --force the default replaces the changed value as well, so COM7 turns back into COM1.
  ASSERT_EQ(Atmctl({"root", "init", "--force"}, config).exitCode, 0);
  EXPECT_EQ(Atmctl({"reg", "get", kIdc, "Port"}).out, "COM1\n");

  // A folder that does not exist is a failed operation, hence status 1, and the message has to
  // name the file that was looked for.
  RunResult noConfig = Atmctl({"root", "init"}, (root_ / "nowhere").string());
  EXPECT_EQ(noConfig.exitCode, 1);
  EXPECT_NE(noConfig.err.find("defaults.reg"), std::string::npos) << noConfig.err;
}

TEST_F(AtmctlTest, DeliveredDefaultsImport) {
  // No ATM_CONFIG_DIR: atmctl finds the config installed next to it.
  RunResult init = Atmctl({"root", "init"});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  // Listing the key succeeds only if it exists, so this shows that the import wrote something
  // under it.
  EXPECT_EQ(Atmctl({"reg", "list", "HKLM\\SOFTWARE\\ATM"}).exitCode, 0);
}

}  // namespace
