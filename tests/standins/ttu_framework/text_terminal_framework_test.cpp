// The text terminal framework with a fake device, driven through the socket:
// open failure, the read with its key events, time-out and cancel, the
// display and lights commands, status, capabilities with the interfaces list,
// message versions, key detail and stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "GVTtu30.h"
#include "command_line.h"
#include "os/text.h"
#include "os/winmsg.h"
#include "test_root.h"
#include "wrong_types.h"
#include "xfs_test_client.h"

namespace {

using nlohmann::json;
using testing_support::TypeOf;
using testing_support::XfsTestClient;

// Shared by the test and the fake panel, so the test can still look at it after the framework has
// deleted the device. The atomics may change while the service runs. openResult and typed are
// plain members, so a test sets them before it starts the service or before it sends the command
// that reads them.
struct PanelState {
  LONG openResult = 0;
  std::string typed;          // keys a read receives, then Enter
  std::atomic<bool> readWaits{false};
  // What Status reports on top of the record DeviceOpen set.
  std::atomic<WORD> fwDevice{WFS_STAT_DEVONLINE};
  // Status copies this over LED 1 of the base record, so a test can switch the light behind the
  // framework's back.
  std::atomic<WORD> led1{WFS_TTU_LEDOFF};
  std::atomic<bool> destroyed{false};
  std::thread::id openThread, closeThread;
  std::mutex mutex;
  std::vector<std::string> calls;

  // Locked because the device records on the service's threads while the test thread reads the
  // list.
  void Record(const std::string& call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
  }
  // Returns a copy made under the lock, so the caller can walk it while the device goes on
  // recording.
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

// The key arrays end with a zero rather than carrying a length. {3, 1, 0} gives "3 1", and both a
// null pointer and an array that starts with zero give an empty string.
std::string List(const WORD* keys) {
  std::string out;
  for (; keys && *keys; ++keys) out += (out.empty() ? "" : " ") + std::to_string(*keys);
  return out;
}

// Writes each display, light, read, open and close call into the shared state as text with its
// arguments. The tests compare those strings, so the format of Call, Hex and Join is part of what
// they check.
class FakePanel : public CGVOperatorPanel {
 public:
  explicit FakePanel(std::shared_ptr<PanelState> state) : CGVOperatorPanel("fake"), state_(std::move(state)) {}
  // The flag is how a test learns that the framework deleted the device it was given.
  ~FakePanel() override { state_->destroyed = true; }

  LONG DeviceOpen() override {
    state_->openThread = std::this_thread::get_id();
    state_->Record("DeviceOpen");
    // This record supplies the 32 by 16 display and the LED values in the status replies. LED 3
    // alone starts at 0x80, which a client sees as led3 "continuous", while the other LEDs hold 1.
    // The lock state WFS_TTU_KBDLOCKNA makes the key lock disappear from the reply.
    m_BaseStatus = WFSTTUSTATUS{0, WFS_TTU_KBDON, WFS_TTU_KBDLOCKNA, {1, 1, 0x80, 1, 1, 1, 1, 1}, 32, 16, nullptr};
    return state_->openResult;
  }
  // Keeps the closing thread's id, which TearDown compares with the one that DeviceOpen kept.
  LONG DeviceClose() override {
    state_->closeThread = std::this_thread::get_id();
    state_->Record("DeviceClose");
    return 0;
  }
  // Starts from the record that DeviceOpen set and replaces just the two values a test can change.
  // A change made through PanelState is therefore noticed the next time the framework asks.
  LONG Status(WFSTTUSTATUS* status) override {
    *status = m_BaseStatus;
    status->fwDevice = state_->fwDevice;
    // The array counts from zero and the light names from one, so index 0 is led1.
    status->wLEDs[0] = state_->led1;
    return 0;
  }
  LONG GetCapabilities(WFSTTUCAPS* caps) override {
    caps->wClass = WFS_SERVICE_CLASS_TTU;
    caps->fwType = 1;
    // Writes into the first resolution entry without allocating it, so the caller must hand in a
    // record that already has one.
    caps->lppResolutions[0]->wSizeX = 32;
    caps->lppResolutions[0]->wSizeY = 16;
    caps->wNumOfLEDs = 8;
    caps->bCursor = 1;
    caps->bForms = 1;
    caps->fwCharSupport = WFS_TTU_CHARSUPPORT_ASCII;
    return 0;
  }
  LONG KeyDetail(WFSTTUKEYDETAIL* detail) override {
    // Static because the detail record gets pointers to these arrays, and they have to stay valid
    // after the method returns.
    static char keys[] = "0189Aa:*";
    // The list ends at the zero. The key detail test expects names for six of the seven codes and
    // no entry at all for 99.
    static WORD commandKeys[] = {1, 2, 3, 4, 24, 99, 31, 0};  // 99 has no name
    *detail = WFSTTUKEYDETAIL{keys, nullptr, commandKeys};
    return 0;
  }
  LONG ReservedC() override { return 1; }
  LONG ReservedD() override { return 0; }
  LONG ReservedE() override { return 0; }
  void ReservedF() override {}
  LONG Beep(WORD* beep) override { return Call("Beep(" + Hex(*beep) + ")"); }
  LONG ClearArea(WORD x, WORD y, WORD width, WORD height) override {
    return Call("ClearArea(" + Join({x, y, width, height}) + ")");
  }
  // Records before it judges, so a refused light still shows in the call list. SetLed(9,0x1) is
  // logged and then answered with WFS_ERR_TTU_INVALIDLED.
  LONG SetLed(WORD led, WORD command) override {
    Call("SetLed(" + std::to_string(led) + "," + Hex(command) + ")");
    return led >= 1 && led <= 8 ? 0 : WFS_ERR_TTU_INVALIDLED;
  }
  // Accepts just the 32 by 16 size that the capabilities report. Any other size is recorded first
  // and then refused, like an invalid light.
  LONG SetResolution(WORD columns, WORD rows) override {
    Call("SetResolution(" + Join({columns, rows}) + ")");
    return columns == 32 && rows == 16 ? 0 : WFS_ERR_TTU_RESNOTSUPP;
  }
  // The text arrives as wide characters and is recorded as UTF-8, so a test can compare it with
  // the bytes it sent in the JSON payload.
  LONG Write(WORD mode, SHORT x, SHORT y, WORD attributes, const wchar_t* text) override {
    return Call("Write(" + Join({mode, x, y}) + "," + Hex(attributes) + "," + os::WideToUtf8(text) + ")");
  }
  // Records the request, optionally waits, then plays the typed keys and a final Enter. It doesn't
  // filter by the active keys, so a test decides by itself which keys appear.
  LONG Read(WORD numOfChars, WORD mode, SHORT x, SHORT y, WORD echoMode, WORD echoAttributes, BOOL cursor,
            BOOL flush, BOOL autoEnd, const char* activeKeys, const WORD* activeCommandKeys,
            const WORD* terminateCommandKeys, WFSTTUREADIN* input) override {
    Call("Read(" + Join({numOfChars, mode, x, y, echoMode, echoAttributes, cursor, flush, autoEnd}) + "," +
         (activeKeys ? activeKeys : "null") + ",[" + List(activeCommandKeys) + "],[" + List(terminateCommandKeys) +
         "])");
    // Comes after the recording, so the test can see that the request reached the device with
    // "null" for the keys and that the refusal is the device's own.
    if (!activeKeys) return WFS_ERR_TTU_NOACTIVEKEYS;
    // Polls every 10 ms and leaves by time-out, by cancel or when the test clears readWaits. In
    // the last case the read goes on and completes normally.
    while (state_->readWaits) {
      if (IsCommandTimedOut()) return WFS_ERR_TIMEOUT;
      if (IsCommandCancelled()) return WFS_ERR_CANCELED;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (std::size_t i = 0; i < state_->typed.size(); ++i) {
      // Runs for each typed key, also for those past numOfChars: the limit applies to the input
      // buffer and not to the key events.
      NotifyKeyPressed(state_->typed[i], 0, 0);
      // Keeps the write inside the requested length. With "0189" typed and numOfChars 2, the
      // indexes 0 and 1 are stored and the reply holds "01".
      if (i < numOfChars) input->lpszInput[i] = state_->typed[i];
    }
    // Enter goes out as a command key with a zero character, which clients receive as commandKey
    // "enter" instead of key.
    NotifyKeyPressed(0, 0, WFS_TTU_CK_ENTER);
    return 0;
  }
  LONG Reset() override { return Call("Reset"); }

 private:
  // Returning 0 lets a method that can't fail record and succeed in one line. SetLed,
  // SetResolution and Read ignore this result and choose their own.
  LONG Call(const std::string& call) {
    state_->Record(call);
    return 0;
  }
  // Lower-case digits without padding: 0x80 combined with 0x08 prints as "0x88" and zero as "0x0".
  // The expected strings must be spelled the same way.
  static std::string Hex(unsigned value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
  }
  // Takes int so that both the signed positions and the unsigned sizes keep their value. A posX of
  // -1 prints as "-1" and not as 65535.
  static std::string Join(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
  }

  std::shared_ptr<PanelState> state_;
};

// Starting the service is left to each test instead of SetUp, because several must fill the panel
// state before the device is opened and one has to start the service in its own way.
class TextTerminalFramework : public ::testing::Test {
 protected:
  // The framework takes ownership of the raw device pointer, which TearDown confirms through the
  // destroyed flag. A failed ASSERT in here ends this helper but not the test that called it.
  void Start() {
    auto* device = new FakePanel(state);
    // The async policy forces a thread of its own. A deferred call would not run before get(), and
    // the client would have nothing to connect to.
    service = std::async(std::launch::async,
                         [device] { return RunTextTerminalService(nullptr, "QL_DOD4OR", "TextTerminalTest", device); });
    ASSERT_TRUE(client.Connect("TextTerminalTest"));
  }
  void TearDown() override {
    // A test that failed before it started the service has no future to wait for, and get() on it
    // would be undefined.
    if (!service.valid()) return;
    // Lets a read that is still waiting finish, so the stop doesn't depend on the time-out or the
    // cancel path.
    state->readWaits = false;
    // The signal goes to the whole test process. The service has to be handling SIGTERM by now, or
    // the default action would end the test run.
    kill(getpid(), SIGTERM);
    // Blocks until the service has returned. The checks below read closeThread and openThread
    // without a lock, which is sound because both were written before this point.
    EXPECT_EQ(service.get(), 0);
    EXPECT_TRUE(state->destroyed);
    // Being last in the list also shows that no device call follows the close.
    EXPECT_EQ(state->Calls().back(), "DeviceClose");
    EXPECT_EQ(state->closeThread, state->openThread);  // both on the command thread
  }
  // Sends one command and returns all messages up to and including its completion, so back() is
  // the completion and the ones before it are the acknowledge, the events and whatever else
  // arrived meanwhile.
  std::vector<json> Run(const std::string& name, const json& payload = json::object(), std::uint64_t timeoutMs = 0) {
    // Counts up from 1. Tests that choose ids themselves either don't use Run or take numbers well
    // above it, such as 50 and 77, because an id still in use on the connection is refused.
    const std::int64_t id = nextId++;
    EXPECT_TRUE(client.SendCommand(name, id, payload, timeoutMs));
    return client.UntilCompletion(id);
  }
  std::string CompletionCode(const std::string& name, const json& payload = json::object()) {
    return Run(name, payload).back()["header"]["completionCode"];
  }

  testing_support::TestRoot root;
  std::shared_ptr<PanelState> state = std::make_shared<PanelState>();
  std::future<int> service;
  XfsTestClient client;
  std::int64_t nextId = 1;
};

// Runs the service on the test's own thread, since a failed open makes it return by itself. The
// call list holds DeviceOpen alone, so a device that didn't open isn't closed either, and no
// socket file stays behind.
TEST(TextTerminalFrameworkOpen, FailedOpenDestroysTheDeviceAndEndsNonzero) {
  testing_support::TestRoot root;
  auto state = std::make_shared<PanelState>();
  state->openResult = WFS_ERR_DEV_NOT_READY;
  EXPECT_NE(RunTextTerminalService(nullptr, "QL_DOD4OR", "TextTerminalTest", new FakePanel(state)), 0);
  EXPECT_TRUE(state->destroyed);
  EXPECT_EQ(state->Calls(), std::vector<std::string>{"DeviceOpen"});
  EXPECT_FALSE(std::filesystem::exists(root / "xfs/TextTerminalTest.sock"));
}

// Follows one read through both directions: the JSON request down to the device's arguments, and
// the device's keys back up to events and the completion.
TEST_F(TextTerminalFramework, ReadPassesTheRequestAndSendsEachKeyAsAnEvent) {
  state->typed = "19A";
  Start();
  const json request = {{"numOfChars", 4},
                        {"mode", "relative"},
                        {"posX", 2},
                        {"posY", 5},
                        {"echoMode", "password"},
                        {"echoAttr", {{"flash", true}}},
                        {"visible", true},
                        {"autoEnd", true},
                        {"activeKeys", {"one", "nine", "A"}},
                        {"activeCommandKeys", {{"enter", {{"terminate", true}}}, {"clear", json::object()}}}};
  const auto messages = Run("TextTerminal.Read", request);
  // In order: 4 characters, mode relative as 0, position 2,5, echo password as 2, flash as 4,
  // visible as 1, flush left out and so 0, autoEnd as 1. The key names became "19A". The command
  // keys read 3 before 1 because the JSON object keeps its names sorted, "clear" before "enter",
  // and just enter is in the terminate list.
  EXPECT_EQ(state->Calls().back(), "Read(4,0,2,5,2,4,1,0,1,19A,[3 1],[1])");
  std::vector<json> events;
  for (const auto& m : messages) {
    if (TypeOf(m) == "event") {
      EXPECT_EQ(m["header"]["name"], "TextTerminal.KeyEvent");
      events.push_back(m["payload"]);
    }
  }
  // The order matters as well as the content: keys are reported as they were typed, and the
  // closing Enter comes last.
  EXPECT_EQ(events, (std::vector<json>{{{"key", "one"}}, {{"key", "nine"}}, {{"key", "A"}}, {{"commandKey", "enter"}}}));
  EXPECT_EQ(messages.back()["header"]["completionCode"], "success");
  EXPECT_EQ(messages.back()["payload"]["input"], "19A");
}

// More keys are typed than requested. The reply must stop at numOfChars even though the device
// went on reporting keys.
TEST_F(TextTerminalFramework, ReadInputIsBoundedByItsBuffer) {
  state->typed = "0189";
  Start();
  const json completion = Run("TextTerminal.Read", {{"numOfChars", 2}, {"activeKeys", {"zero"}}}).back();
  EXPECT_EQ(completion["payload"]["input"], "01");
}

TEST_F(TextTerminalFramework, ReadEndsByTimeOutOrCancel) {
  state->readWaits = true;
  Start();
  // readWaits stays set, so the 200 ms time-out is the one thing that can end this read.
  EXPECT_EQ(Run("TextTerminal.Read", {{"numOfChars", 4}, {"activeKeys", {"one"}}}, 200).back()["header"]["completionCode"],
            "timeOut");
  // Sent without Run, which would wait for the read's completion and never get to send the cancel.
  ASSERT_TRUE(client.SendCommand("TextTerminal.Read", 50, {{"numOfChars", 4}, {"activeKeys", {"one"}}}));
  ASSERT_TRUE(client.SendCommand("Common.Cancel", 51, {{"requestIds", {50}}}));
  const auto messages = client.UntilCompletion(50);
  // The list ends with the read's completion, so finding request 51 in it proves that the cancel
  // was answered first.
  EXPECT_EQ(testing_support::CompletionOf(messages, 51)["header"]["completionCode"], "success");
  EXPECT_EQ(messages.back()["header"]["completionCode"], "canceled");
}

// GetKeyDetail answers at once beside a waiting read, and a cancel of all
// the connection's commands sent right behind it cancels only the read.
TEST_F(TextTerminalFramework, KeyDetailIsAnsweredDuringAReadAndNotCancelledWithIt) {
  state->readWaits = true;
  Start();
  ASSERT_TRUE(client.SendCommand("TextTerminal.Read", 1, {{"numOfChars", 4}, {"activeKeys", {"one"}}}));
  ASSERT_TRUE(client.SendCommand("TextTerminal.GetKeyDetail", 2));
  // No ids are given, which means everything this connection has in flight. The key detail request
  // must be answered already or be left alone.
  ASSERT_TRUE(client.SendCommand("Common.Cancel", 3));
  const auto messages = client.UntilCompletion(1);
  // Found among the messages that came before the read's end, so the answer didn't wait for the
  // read.
  const json keys = testing_support::CompletionOf(messages, 2);
  EXPECT_EQ(keys["header"]["completionCode"], "success");
  EXPECT_EQ(keys["payload"]["keys"].size(), 8u);
  EXPECT_EQ(testing_support::CompletionOf(messages, 3)["header"]["completionCode"], "success");
  EXPECT_EQ(messages.back()["header"]["completionCode"], "canceled");
}

// Every connection hears of each change of the status, and only of what
// changed.
TEST_F(TextTerminalFramework, StatusChangesReachEveryConnectionAsUnsolicitedEvents) {
  Start();
  XfsTestClient other;
  ASSERT_TRUE(other.Connect("TextTerminalTest"));
  for (auto* c : {&client, &other}) {  // each connection is registered once it was served
    ASSERT_TRUE(c->SendCommand("Common.Status", 100));
    c->UntilCompletion(100);
  }
  state->fwDevice = WFS_STAT_DEVOFFLINE;
  for (auto* c : {&client, &other}) {
    const json event = c->NextNamed("Common.StatusChangedEvent");
    const json header = {{"type", "unsolicited"}, {"name", "Common.StatusChangedEvent"}, {"version", "3.0"}};
    // Compares the whole message, so an unchanged value such as a light or the display size would
    // fail the test if it were sent along.
    EXPECT_EQ(event, json({{"header", header}, {"payload", {{"common", {{"device", "offline"}}}}}}));
  }
  // Two separate writes, so the framework may look between them and report the light first and the
  // device later, or both together.
  state->led1 = WFS_TTU_LEDCONTINUOUS;
  state->fwDevice = WFS_STAT_DEVONLINE;
  for (auto* c : {&client, &other}) {
    json changes = json::object();
    while (changes.size() < 2) {  // one event or two, as the poll meets the changes
      const json event = c->NextNamed("Common.StatusChangedEvent");
      // Ends the test when no event arrives, instead of reading a payload from something that
      // isn't an object.
      ASSERT_TRUE(event.is_object());
      // Merges at the top level. "common" and "lights" are different names there, so two entries
      // mean that both changes were seen, whichever way they were split.
      changes.update(event["payload"]);
    }
    EXPECT_EQ(changes, json({{"common", {{"device", "online"}}},
                             {"lights", {{"led1", {{"default", {{"flashRate", "continuous"}}}}}}}}));
  }
}

TEST_F(TextTerminalFramework, BadReadRequestsAreRefused) {
  Start();
  // Each payload is wrong in one place, so a case that is accepted points at the check that
  // failed.
  const json bad[] = {
      {{"activeKeys", {"one"}}},                                        // numOfChars missing
      {{"numOfChars", 4}, {"activeKeys", {"ten"}}},                     // no such key
      {{"numOfChars", 4}, {"activeKeys", {"one"}}, {"echoMode", "loud"}},
      {{"numOfChars", 4}, {"activeKeys", {"one"}}, {"activeCommandKeys", {{"launch", json::object()}}}},
      {{"numOfChars", "4"}, {"activeKeys", {"one"}}},
  };
  for (const auto& payload : bad) EXPECT_EQ(CompletionCode("TextTerminal.Read", payload), "invalidData") << payload;
  EXPECT_EQ(state->Calls().size(), 1u);  // only DeviceOpen: no read reached the device
  // Without active keys the device itself refuses.
  const json noKeys = Run("TextTerminal.Read", {{"numOfChars", 4}}).back();
  // The missing list reaches the device as a null pointer, not as an empty string. The recorded
  // call also shows the defaults: mode 1, and 0 for the position, echo and flags.
  EXPECT_EQ(noKeys["payload"]["errorCode"], "noActiveKeys");
  EXPECT_EQ(state->Calls().back(), "Read(4,1,0,0,0,0,0,0,0,null,[],[])");
}

// Runs each command against the exact device call it must turn into, including the defaults for
// fields that are left out.
TEST_F(TextTerminalFramework, DisplayAndLightCommandsReachTheirSlots) {
  Start();
  // Some values are combined on the way: underline and inverted give 0x3, a continuous warning
  // gives 0x88. Left out, the beep becomes 0x1, the write mode becomes 1, and the area to clear
  // becomes the whole display, 0,0,32,16. The two cases with commandErrorCode do reach the device,
  // which refuses them itself.
  const struct {
    const char* name;
    json payload;
    const char* call;
    const char* code;
  } cases[] = {
      {"TextTerminal.Write",
       {{"mode", "relative"}, {"posX", 2}, {"posY", 3}, {"textAttr", {{"underline", true}, {"inverted", true}}},
        {"text", "h\u00e9llo"}},
       "Write(0,2,3,0x3,h\u00e9llo)", "success"},
      {"TextTerminal.Write", {{"posX", -1}, {"text", "x"}}, "Write(1,-1,0,0x0,x)", "success"},
      {"TextTerminal.ClearScreen", {{"screen", {{"positionX", 1}, {"positionY", 2}, {"width", 3}, {"height", 4}}}},
       "ClearArea(1,2,3,4)", "success"},
      {"TextTerminal.ClearScreen", json::object(), "ClearArea(0,0,32,16)", "success"},
      {"TextTerminal.Beep", {{"beep", {{"beepType", "warning"}, {"continuous", true}}}}, "Beep(0x88)", "success"},
      {"TextTerminal.Beep", {{"beep", {{"beepType", "keyPress"}}}}, "Beep(0x2)", "success"},
      {"TextTerminal.Beep", json::object(), "Beep(0x1)", "success"},
      {"TextTerminal.SetResolution", {{"resolution", {{"sizeX", 32}, {"sizeY", 16}}}}, "SetResolution(32,16)", "success"},
      {"TextTerminal.SetResolution", {{"resolution", {{"sizeX", 40}, {"sizeY", 20}}}}, "SetResolution(40,20)",
       "commandErrorCode"},
      {"TextTerminal.Reset", json::object(), "Reset", "success"},
      {"Lights.SetLight", {{"led3", {{"default", {{"flashRate", "slow"}}}}}}, "SetLed(3,0x2)", "success"},
      {"Lights.SetLight", {{"led8", {{"default", {{"flashRate", "continuous"}}}}}}, "SetLed(8,0x80)", "success"},
      {"Lights.SetLight", {{"led9", {{"default", {{"flashRate", "off"}}}}}}, "SetLed(9,0x1)", "commandErrorCode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(CompletionCode(c.name, c.payload), c.code);
    // Checked for refused commands too. It separates a refusal by the device from one made before
    // the device is called.
    EXPECT_EQ(state->Calls().back(), c.call);
  }
}

// These must fail before the device is touched. A posY of 40000 doesn't fit the signed 16-bit
// position. A screen with one field is refused although no screen at all is allowed. "cardReader"
// is no light of this service, whereas led9 in the test above is passed on for the device to
// judge.
TEST_F(TextTerminalFramework, BadDisplayAndLightRequestsAreRefused) {
  Start();
  const struct {
    const char* name;
    json payload;
  } cases[] = {
      {"TextTerminal.Write", {{"posX", 1}}},
      {"TextTerminal.Write", {{"text", "x"}, {"posY", 40000}}},
      {"TextTerminal.Write", {{"text", "x"}, {"mode", "sideways"}}},
      {"TextTerminal.ClearScreen", {{"screen", {{"positionX", 1}}}}},
      {"TextTerminal.Beep", {{"beep", {{"beepType", "melody"}}}}},
      {"TextTerminal.SetResolution", json::object()},
      {"Lights.SetLight", json::object()},
      {"Lights.SetLight", {{"cardReader", {{"default", {{"flashRate", "slow"}}}}}}},
      {"Lights.SetLight", {{"led1", {{"left", {{"flashRate", "slow"}}}}}}},
      {"Lights.SetLight", {{"led1", {{"default", {{"flashRate", "sometimes"}}}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(CompletionCode(c.name, c.payload), "invalidData") << c.name << c.payload;
  // The one call is DeviceOpen.
  EXPECT_EQ(state->Calls().size(), 1u);
}

// Every field of every command that reads a payload, given a value of
// another type: invalidData before anything reaches the device, and the
// connection goes on. Each valid payload passes first, so a refusal shows
// the one changed field.
TEST_F(TextTerminalFramework, EveryFieldOfTheWrongTypeIsRefusedAsInvalidData) {
  Start();
  // The payloads fill in nearly all optional fields, because a field that is absent here isn't
  // tried with a wrong type. A new field of a command has to be added to its entry. Request id 999
  // belongs to no command, so the cancel has nothing to disturb.
  const struct {
    const char* name;
    json valid;
  } commands[] = {
      {"TextTerminal.Read",
       {{"numOfChars", 2}, {"mode", "absolute"}, {"posX", 1}, {"posY", 2}, {"echoMode", "password"},
        {"echoAttr", {{"underline", true}, {"inverted", false}, {"flash", true}}}, {"visible", true},
        {"flush", true}, {"autoEnd", false}, {"activeKeys", {"one", "two"}},
        {"activeCommandKeys", {{"enter", {{"terminate", true}}}}}}},
      {"TextTerminal.Write",
       {{"mode", "relative"}, {"posX", 2}, {"posY", 3}, {"textAttr", {{"underline", true}, {"inverted", true},
        {"flash", false}}}, {"text", "x"}}},
      {"TextTerminal.ClearScreen", {{"screen", {{"positionX", 1}, {"positionY", 2}, {"width", 3}, {"height", 4}}}}},
      {"TextTerminal.Beep", {{"beep", {{"beepType", "warning"}, {"continuous", true}}}}},
      {"TextTerminal.SetResolution", {{"resolution", {{"sizeX", 32}, {"sizeY", 16}}}}},
      {"Lights.SetLight", {{"led3", {{"default", {{"flashRate", "slow"}}}}}}},
      {"Common.Cancel", {{"requestIds", {999}}}},
  };
  // Two keys for a read of two, so the valid read ends with a filled buffer.
  state->typed = "12";
  for (const auto& c : commands) {
    // The first callback sends a payload and returns its completion code. The second counts the
    // device calls, so the helper can tell whether a refused payload got through.
    testing_support::ExpectEveryWrongTypeRefused(
        c.name, c.valid, [this](const std::string& name, const json& payload) { return CompletionCode(name, payload); },
        [this] { return state->Calls().size(); });
  }
}

TEST_F(TextTerminalFramework, InformationCommandsShowTheDeviceRecords) {
  Start();
  const json status = Run("Common.Status").back()["payload"];
  EXPECT_EQ(status["common"]["device"], "online");
  // The key lock the device does not report is left out.
  EXPECT_EQ(status["textTerminal"], json({{"displaySizeX", 32}, {"displaySizeY", 16}, {"keyboard", "on"}}));
  // The raw LED words are shown next to the named flash rates. The 0x80 in third place is the same
  // light that appears below as led3 "continuous".
  EXPECT_EQ(status["xfs3"]["wLEDs"], json({1, 1, 0x80, 1, 1, 1, 1, 1}));
  EXPECT_EQ(status["lights"]["led1"], json({{"default", {{"flashRate", "off"}}}}));
  EXPECT_EQ(status["lights"]["led3"], json({{"default", {{"flashRate", "continuous"}}}}));

  const json caps = Run("Common.Capabilities").back()["payload"]["textTerminal"];
  // The single resolution and the type come from GetCapabilities, where type 1 is shown as
  // "fixed". That method sets no key lock, and the reply says false.
  EXPECT_EQ(caps, json({{"type", "fixed"},
                        {"resolutions", json::array({{{"sizeX", 32}, {"sizeY", 16}}})},
                        {"keyLock", false},
                        {"cursor", true},
                        {"forms", true}}));

  const json keys = Run("TextTerminal.GetKeyDetail").back()["payload"];
  // Digits become words, letters keep their case so that "A" and "a" are two keys, and punctuation
  // stays as it is.
  EXPECT_EQ(keys["keys"], json({"zero", "one", "eight", "nine", "A", "a", ":", "*"}));
  // Codes 24 and 31 come out as fdk01 and fdk08, seven steps apart in both numberings. Enter and
  // cancel are the two shown as terminating a read.
  EXPECT_EQ(keys["commandKeys"], json({{"enter", {{"terminate", true}}},
                                       {"cancel", {{"terminate", true}}},
                                       {"clear", {{"terminate", false}}},
                                       {"backspace", {{"terminate", false}}},
                                       {"fdk01", {{"terminate", false}}},
                                       {"fdk08", {{"terminate", false}}}}));
  EXPECT_EQ(CompletionCode("TextTerminal.Dispense"), "invalidCommand");
}

TEST_F(TextTerminalFramework, CapabilitiesListTheInterfacesAndCommandsRunAtTheirVersions) {
  Start();
  const json interfaces = Run("Common.Capabilities").back()["payload"]["interfaces"];
  // Indexed by name so that the order of the interfaces in the reply doesn't matter here.
  std::map<std::string, json> byName;
  for (const auto& entry : interfaces) byName[entry["name"]] = entry;
  ASSERT_EQ(byName.size(), 3u) << interfaces.dump();
  EXPECT_EQ(byName["Common"]["commands"].size(), 3u);
  // The seven are Read, GetKeyDetail, Write, ClearScreen, Beep, SetResolution and Reset. Adding a
  // command to the interface changes this number.
  EXPECT_EQ(byName["TextTerminal"]["commands"].size(), 7u);
  EXPECT_EQ(byName["TextTerminal"]["events"], json({{"TextTerminal.KeyEvent", {{"versions", {"2.0"}}}}}));
  EXPECT_EQ(byName["Common"]["events"], json({{"Common.StatusChangedEvent", {{"versions", {"3.0"}}}}}));
  EXPECT_EQ(byName["Lights"]["commands"], json({{"Lights.SetLight", {{"versions", {"3.0"}}}}}));

  // Lights.SetLight goes in at 3.0 and completes at 2.0; at 2.0 it is refused.
  const json set = {{"led1", {{"default", {{"flashRate", "slow"}}}}}};
  const json done = Run("Lights.SetLight", set).back()["header"];
  EXPECT_EQ(done["completionCode"], "success");
  EXPECT_EQ(done["version"], "2.0");
  // Builds the line by hand because SendCommand leaves no choice of the version.
  ASSERT_TRUE(client.SendLine(xfs_host::CommandLine("Lights.SetLight", 77, set, 0, "2.0")));
  const json refused = testing_support::CompletionOf(client.UntilCompletion(77), 77);
  EXPECT_EQ(refused["header"]["completionCode"], "unsupportedCommand");
  const auto calls = state->Calls();
  // Both requests would have made the same call, so a count of one shows that the 2.0 request was
  // stopped before the device.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetLed(1,0x2)"), 1);  // only the first reached the device
}

// Start isn't used here: the window must belong to the thread that runs the service, so it has to
// be created inside the async call before the service takes that thread over.
TEST_F(TextTerminalFramework, ServiceThreadRunsItsWindowProcedures) {
  // A window of the thread that runs the service, as the device's service
  // window is; its procedure runs only while the framework's loop dispatches.
  // Shared with the service thread, which ends only in TearDown.
  auto posts = std::make_shared<std::atomic<int>>(0);
  auto created = std::make_shared<std::promise<os::WindowHandle>>();
  auto* device = new FakePanel(state);
  service = std::async(std::launch::async, [posts, created, device] {
    os::RegisterWindowClass("LoopTest", [posts](os::WindowHandle, std::uint32_t message, std::uint64_t wParam,
                                                std::int64_t) -> std::int64_t {
      // Two kinds of message are told apart. The second user message is just counted, while the
      // first answers wParam + 1, so 41 comes back as 42 and the sender knows that this procedure
      // produced the answer.
      if (message == os::kMsgUser + 2) ++*posts;
      return message == os::kMsgUser + 1 ? static_cast<std::int64_t>(wParam) + 1 : 0;
    });
    // Hands the window over before the service starts, because RunTextTerminalService doesn't
    // return until the service is stopped.
    created->set_value(os::CreateTopLevelWindow("LoopTest", "TTU SP Main Wnd"));
    int result = RunTextTerminalService(nullptr, "QL_DOD4OR", "TextTerminalTest", device);
    os::UnregisterWindowClass("LoopTest");
    return result;
  });
  ASSERT_TRUE(client.Connect("TextTerminalTest"));
  os::WindowHandle window = created->get_future().get();
  ASSERT_NE(window, os::kNoWindow);
  std::int64_t answer = 0;
  // Sent from another thread, so the answer can come only if the service's loop dispatches while
  // it is otherwise idle.
  ASSERT_TRUE(os::SendWindowMessage(window, os::kMsgUser + 1, 41, 0, 3000, &answer));
  EXPECT_EQ(answer, 42);
  ASSERT_TRUE(os::PostWindowMessage(window, os::kMsgUser + 2, 0, 0));
  // A posted message gives no answer, so the test looks at the counter every 10 ms and gives up
  // after five seconds.
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       *posts == 0 && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(*posts, 1);
}

}  // namespace
