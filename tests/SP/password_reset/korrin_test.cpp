// The reset utility run as a program, headless, on a fresh device root with
// the delivered defaults, checking NVRAM byte by byte, the screens shown and
// the reboot request.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "os/registry.h"
#include "test_root.h"

namespace {

using testing_support::BinPath;
using testing_support::RunProgram;

constexpr std::size_t kAreaSize = 4096;
constexpr std::size_t kPasswordOffset = 384;
constexpr std::size_t kPasswordSize = 10;
constexpr std::size_t kKeySequenceOffset = 1302;
constexpr std::size_t kKeySequenceSize = 42;

const std::map<std::string, std::string> kKorrinEnv = {{"ATM_TIME_SCALE", "0.01"},
                                                       {"ATM_SCREEN_FACE", "headless"}};

// An area image filled with `fill`, with `text` zero-padded into a field.
std::string AreaImage(char fill, std::size_t offset, std::size_t size, const std::string& text) {
  std::string image(kAreaSize, fill);
  image.replace(offset, size, std::string(size, '\0'));
  image.replace(offset, std::min(text.size(), size), text.substr(0, size));
  return image;
}

class KorrinTest : public ::testing::Test {
 public:
  void SetUp() override {
    Atmctl({"root", "init"});
    Atmctl({"board", "door", "open"});
    StoreAreas(AreaImage('\xA5', kPasswordOffset, kPasswordSize, "ZKZKZK"), std::string(kAreaSize, '\x5A'));
  }

  void Atmctl(const std::vector<std::string>& args) {
    auto result = RunProgram(BinPath("atmctl"), args);
    ASSERT_EQ(result.exitCode, 0) << "atmctl " << args[0] << ": " << result.err;
  }

  void StoreAreas(const std::string& area3, const std::string& area8) {
    area3_ = area3;
    area8_ = area8;
    root_.WriteFile("nvram/system3.bin", area3);
    root_.WriteFile("nvram/system8.bin", area8);
  }

  void SetSetting(const wchar_t* name, const std::wstring& value) {
    os::RegKey key;
    ASSERT_EQ(os::RegKey::Open(os::RegRoot::LocalMachine, L"SOFTWARE\\ATM\\PasswordReset", true, key),
              os::RegStatus::Ok);
    ASSERT_EQ(key.SetString(name, value), os::RegStatus::Ok);
  }

  // Queues screen inputs in one step (written aside, then renamed in), so a
  // running program never sees half a line.
  void QueueInputs(const std::string& lines) {
    root_.WriteFile("devices/screen.input.new", lines);
    std::filesystem::rename(root_ / "devices/screen.input.new", root_ / "devices/screen.input");
  }

  testing_support::RunResult RunKorrin() {
    auto result = RunProgram(BinPath("Korrin"), {}, kKorrinEnv, 60000);
    EXPECT_FALSE(result.timedOut) << "Korrin did not end; screens: " << ::testing::PrintToString(Screens());
    return result;
  }

  // Screen numbers in the order they were shown.
  std::vector<std::string> Screens() const { return LinesStartingWith("screen "); }
  std::vector<std::string> KeyEvents() const { return LinesStartingWith("key "); }

  std::vector<std::string> LinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    std::istringstream log(root_.ReadFile("devices/screen.log"));
    for (std::string line; std::getline(log, line);) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    }
    return found;
  }

  int RebootRequests() const {
    std::istringstream log(root_.ReadFile("reboot.log"));
    int count = 0;
    for (std::string line; std::getline(log, line);) {
      if (line.size() > 6 && line.compare(line.size() - 6, 6, "Korrin") == 0) ++count;
    }
    return count;
  }

  // Both areas as stored by SetUp/StoreAreas, byte for byte.
  void ExpectNvramUntouched() {
    EXPECT_TRUE(root_.ReadFile("nvram/system3.bin") == area3_) << "area 3 changed";
    EXPECT_TRUE(root_.ReadFile("nvram/system8.bin") == area8_) << "area 8 changed";
  }

  // The areas as stored, with the two fields rewritten.
  void ExpectNvramReset(const std::string& password, const std::string& keySequence) {
    std::string area3 = area3_;
    area3.replace(kPasswordOffset, kPasswordSize, AreaImage(0, kPasswordOffset, kPasswordSize, password)
                                                      .substr(kPasswordOffset, kPasswordSize));
    std::string area8 = area8_;
    area8.replace(kKeySequenceOffset, kKeySequenceSize,
                  AreaImage(0, kKeySequenceOffset, kKeySequenceSize, keySequence)
                      .substr(kKeySequenceOffset, kKeySequenceSize));
    EXPECT_TRUE(root_.ReadFile("nvram/system3.bin") == area3) << "area 3 differs";
    EXPECT_TRUE(root_.ReadFile("nvram/system8.bin") == area8) << "area 8 differs";
  }

  testing_support::TestRoot root_;
  std::string area3_, area8_;
};

TEST_F(KorrinTest, ResetConfirmedWritesTheDeliveredDefaultsAndReboots) {
  QueueInputs("RESET\nYES\n");
  auto result = RunKorrin();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Screens(), (std::vector<std::string>{"100", "200", "300"}));

  // Byte by byte: "271828" and four zeros; the sequence and 18 zeros; the
  // neighbouring bytes keep their fill.
  std::string area3 = root_.ReadFile("nvram/system3.bin");
  std::string area8 = root_.ReadFile("nvram/system8.bin");
  ASSERT_EQ(area3.size(), kAreaSize);
  ASSERT_EQ(area8.size(), kAreaSize);
  EXPECT_EQ(area3.substr(kPasswordOffset - 1, 12), std::string("\xA5" "271828\0\0\0\0\xA5", 12));
  EXPECT_EQ(area8.substr(kKeySequenceOffset - 1, 44),
            "\x5A" "HELP,BKSP,F1,F2,F3,7,8,9" + std::string(18, '\0') + "\x5A");
  ExpectNvramReset("271828", "HELP,BKSP,F1,F2,F3,7,8,9");
  EXPECT_EQ(RebootRequests(), 1);
}

TEST_F(KorrinTest, ResetDeclinedReturnsToTheOfferAndWritesNothing) {
  QueueInputs("RESET\nNO\nEXIT\n");
  auto result = RunKorrin();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Screens(), (std::vector<std::string>{"100", "200", "100", "400"}));
  ExpectNvramUntouched();
  EXPECT_EQ(RebootRequests(), 1);
}

TEST_F(KorrinTest, ConfirmedResetThatCannotWriteTheNvramShowsNoResetAndExitsNonzero) {
  // Area 3 reads the locked marker; area 8 cannot be mapped.
  std::filesystem::remove(root_ / "nvram/system8.bin");
  std::filesystem::create_directory(root_ / "nvram/system8.bin");
  QueueInputs("RESET\nYES\n");
  auto result = RunKorrin();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("nothing was reset"), std::string::npos) << result.err;
  EXPECT_EQ(Screens(), (std::vector<std::string>{"100", "200", "400"}));
  // Neither item is written: the password stays locked.
  EXPECT_TRUE(root_.ReadFile("nvram/system3.bin") == area3_) << "area 3 changed";
  EXPECT_EQ(RebootRequests(), 1);
}

// The reset's two items are written together or not at all: with area 8
// refusing a second mapping, a reset that mapped the areas for each item
// would write the password and then fail the key sequence.
TEST_F(KorrinTest, ResetMapsBothAreasOnceAndWritesBothItems) {
  QueueInputs("RESET\nYES\n");
  auto env = kKorrinEnv;
  env["LD_LIBRARY_PATH"] = PX7100_AREA8_ONCE_DIR;
  auto result = RunProgram(BinPath("Korrin"), {}, env, 60000);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Screens(), (std::vector<std::string>{"100", "200", "300"}));
  ExpectNvramReset("271828", "HELP,BKSP,F1,F2,F3,7,8,9");
  EXPECT_EQ(RebootRequests(), 1);
}

struct StartCase {
  const char* name;
  std::function<void(KorrinTest&)> setUp;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class KorrinStartConditionTest : public KorrinTest, public ::testing::WithParamInterface<StartCase> {};

// Each failed start condition: the reset is never offered, the queued inputs
// are never taken, NVRAM stays as it was, and the machine still reboots.
TEST_P(KorrinStartConditionTest, ShowsNoResetAndReboots) {
  GetParam().setUp(*this);
  QueueInputs("RESET\nYES\n");

  auto result = RunKorrin();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Screens(), (std::vector<std::string>{"400"}));
  EXPECT_EQ(root_.ReadFile("devices/screen.input"), "RESET\nYES\n");
  ExpectNvramUntouched();
  EXPECT_EQ(RebootRequests(), 1);
}

void StorePassword(KorrinTest& t, const std::string& password) {
  t.StoreAreas(AreaImage('\xA5', kPasswordOffset, kPasswordSize, password), t.area8_);
}

INSTANTIATE_TEST_SUITE_P(
    Korrin, KorrinStartConditionTest,
    ::testing::Values(
        StartCase{"PasswordDiffersInCase", [](KorrinTest& t) { StorePassword(t, "zkzkzk"); }},
        StartCase{"MarkerFollowedByMoreCharacters", [](KorrinTest& t) { StorePassword(t, "ZKZKZKZKZK"); }},
        StartCase{"SafeDoorClosed", [](KorrinTest& t) { t.Atmctl({"board", "door", "closed"}); }},
        StartCase{"BoardType11", [](KorrinTest& t) { t.Atmctl({"board", "type", "11"}); }},
        StartCase{"RegisterBlockMissing",
                  [](KorrinTest& t) { std::filesystem::remove(t.root_ / "phys/41500000.bin"); }},
        StartCase{"MasterPasswordSettingMissing",
                  [](KorrinTest&) {
                    os::RegKey key;
                    ASSERT_EQ(os::RegKey::Open(os::RegRoot::LocalMachine, L"SOFTWARE\\ATM\\PasswordReset", false, key),
                              os::RegStatus::Ok);
                    ASSERT_EQ(key.DeleteValue(L"DefaultMasterPassword"), os::RegStatus::Ok);
                  }},
        StartCase{"KeySequenceSettingEmpty", [](KorrinTest& t) { t.SetSetting(L"DefaultKeySequence", L""); }}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(KorrinTest, OverlongSettingsAreCutToTheirFieldsWithoutTerminator) {
  const std::string password = "12345678901234";                                       // 14 characters
  const std::string sequence = "F1,F2,F3,F4,F5,F6,F7,F8,1,2,3,4,5,6,7,8,9,0,HELP,BKSP";  // 52 characters
  SetSetting(L"DefaultMasterPassword", std::wstring(password.begin(), password.end()));
  SetSetting(L"DefaultKeySequence", std::wstring(sequence.begin(), sequence.end()));
  QueueInputs("RESET\nYES\n");
  RunKorrin();
  EXPECT_EQ(Screens(), (std::vector<std::string>{"100", "200", "300"}));
  std::string area3 = root_.ReadFile("nvram/system3.bin");
  std::string area8 = root_.ReadFile("nvram/system8.bin");
  EXPECT_EQ(area3.substr(kPasswordOffset, kPasswordSize + 1), "1234567890\xA5");
  EXPECT_EQ(area8.substr(kKeySequenceOffset, kKeySequenceSize + 1), sequence.substr(0, 42) + "\x5A");
  ExpectNvramReset(password, sequence);
}

// Function keys come from the board's key queue through the utility's key
// thread: code 20 is ignored, code 27 is "F2", which presses RESET on 100.
TEST_F(KorrinTest, BoardFunctionKeysReachTheScreens) {
  // A key queued before the start is discarded by the key thread when it
  // starts; once the queue is empty the thread is running.
  Atmctl({"board", "fkey", "16"});
  testing_support::ChildProcess korrin;
  ASSERT_TRUE(korrin.Start(BinPath("Korrin"), {}, kKorrinEnv));

  auto waitFor = [](const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  };
  auto pendingKeys = [this] {
    auto state = nlohmann::json::parse(root_.ReadFile("devices/board.json"), nullptr, false);
    return state.is_object() ? state.value("functionKeys", nlohmann::json::array()).size() : 1u;
  };
  ASSERT_TRUE(waitFor([&] { return pendingKeys() == 0; }));
  ASSERT_TRUE(waitFor([&] { return Screens().size() == 1; }));
  Atmctl({"board", "fkey", "20"});
  Atmctl({"board", "fkey", "27"});
  ASSERT_TRUE(waitFor([&] { return Screens().size() == 2; })) << korrin.Errors();

  QueueInputs("NO\nEXIT\n");
  EXPECT_EQ(korrin.Wait(30000), 0);
  EXPECT_EQ(Screens(), (std::vector<std::string>{"100", "200", "100", "400"}));
  EXPECT_EQ(KeyEvents(), (std::vector<std::string>{"F2 -> RESET"}));
  ExpectNvramUntouched();
  EXPECT_EQ(RebootRequests(), 1);
}

TEST_F(KorrinTest, CommandLine) {
  auto help = RunProgram(BinPath("Korrin"), {"--help"}, kKorrinEnv);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: Korrin"), std::string::npos);

  auto bad = RunProgram(BinPath("Korrin"), {"now"}, kKorrinEnv);
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("takes no arguments"), std::string::npos);
  // Neither starts the utility.
  EXPECT_EQ(root_.ReadFile("devices/screen.log"), "");
  EXPECT_EQ(RebootRequests(), 0);
}

}  // namespace
