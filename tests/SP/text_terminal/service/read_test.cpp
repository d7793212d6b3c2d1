// The keyboard read on a running service: echo modes, the Clear key modes,
// keys that are not active, a full field, Cancel, Enter, time-out,
// cancellation and refused reads. Keys are pressed one at a time on the
// simulator; each press waits until the service traced it.
#include "terminal_service_fixture.h"

namespace ttu_test {
namespace {

using nlohmann::json;

struct ReadArgs {
  int chars = 5;
  int y = 2;
  const char* echo = "text";
  bool cursor = true;
  bool autoEnd = false;
  std::vector<std::string> keys = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
  std::vector<std::string> commandKeys = {"enter", "cancel"};

  json Payload() const {
    json commands = json::object();
    for (const auto& key : commandKeys) commands[key] = json::object();
    return {{"numOfChars", chars}, {"posX", 0},          {"posY", y},         {"echoMode", echo},
            {"visible", cursor},   {"autoEnd", autoEnd}, {"activeKeys", keys}, {"activeCommandKeys", commands}};
  }
};

class ReadTest : public TerminalServiceTest {
 protected:
  void Open() {
    StartSimulator();
    ASSERT_TRUE(StartService()) << service().Errors();
  }
  void Type(char key) { Press(std::string("type ") + key, kKeyPressed); }
};

TEST_F(ReadTest, EchoModesShowTraceAndStoreTheInputAsTheirKind) {
  SetSetting("SupportSymbolChar", 1);
  Open();
  struct Case {
    const char* echo;
    const char* screenWhileReading;
    const char* screenAfter;
    const char* tracedKey;
    std::size_t keyTraces;  // of the two keys typed
    const char* tracedReturn;
    const char* readData;
    const char* echoKind;
  };
  const Case cases[] = {
      {"text", "12_", "12", "'1' Key Pressed.", 1, "ReturnData = 12", "12", "14"},
      {"password", "**_", "**", "'*' Key Pressed.", 2, "ReturnData = **", "", "14"},
      {"invisible", "", "", "'*' Key Pressed.", 2, "ReturnData = **", "", "13"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.echo);
    ReadArgs args;
    args.echo = c.echo;
    args.y = ++row;
    const std::size_t keysTraced = TraceCount(c.tracedKey);
    const std::size_t returnsTraced = TraceCount(c.tracedReturn);
    const std::size_t plainReturns = TraceCount("ReturnData = 12");

    const std::int64_t read = StartRead(args.Payload());
    EXPECT_EQ(SimState("key_mode"), "10");
    EXPECT_EQ(SimState("echo"), c.echoKind);
    Type('1');
    Type('2');
    EXPECT_TRUE(RowShows(row, c.screenWhileReading)) << ScreenRow(row);
    Press("key enter", "Enter Key Pressed");
    const Reply reply = Await(read);

    ASSERT_EQ(reply.completionCode, "success") << reply.errorDescription;
    EXPECT_EQ(reply.payload["input"], "12");
    EXPECT_EQ(reply.events.size(), 3u);  // two keys and Enter
    EXPECT_TRUE(RowShows(row, c.screenAfter)) << ScreenRow(row);
    EXPECT_EQ(TraceCount(c.tracedKey), keysTraced + c.keyTraces);
    EXPECT_EQ(TraceCount(c.tracedReturn), returnsTraced + 1);
    // What a password or invisible read typed never reaches the trace.
    EXPECT_EQ(TraceCount("ReturnData = 12"), plainReturns + (c.readData == std::string("12") ? 1 : 0));
    EXPECT_EQ(ReadData(), c.readData);
    EXPECT_EQ(SimState("reading"), "0");
    EXPECT_EQ(Status()["fwDevice"], 0);
  }
}

TEST_F(ReadTest, ClearKeyErasesOneCharacterOrTheWholeField) {
  struct Case {
    const char* mode;
    const char* screenAfterClear;
    const char* input;
  };
  for (const Case& c : {Case{"BACKSPACE", "1_", "13"}, Case{"ALLCLEAR", "_", "3"}}) {
    SCOPED_TRACE(c.mode);
    SetSetting("CLEAR", c.mode);
    Open();
    const std::int64_t read = StartRead(ReadArgs{}.Payload());
    // On an empty field the backspace Clear does nothing; the all-clear one
    // redraws the field.
    Press("key clear", c.mode == std::string("ALLCLEAR") ? "Clear Key Pressed" : "");
    Type('1');
    Type('2');
    Press("key clear", "Clear Key Pressed");
    EXPECT_TRUE(RowShows(2, c.screenAfterClear)) << ScreenRow(2);
    Type('3');
    Press("key enter", "Enter Key Pressed");
    const Reply reply = Await(read);
    EXPECT_EQ(reply.completionCode, "success") << reply.errorDescription;
    EXPECT_EQ(reply.payload["input"], c.input);
    TearDown();
  }
}

TEST_F(ReadTest, KeyThatIsNotActiveErasesTheLastCharacter) {
  Open();
  ReadArgs args;
  args.keys = {"one", "two"};
  const std::int64_t read = StartRead(args.Payload());
  EXPECT_EQ(SimState("key_mode"), "10");
  Press("type 9", "");  // nothing to erase yet
  Type('1');
  Type('2');
  Press("type 9", "Not Support Pressed");
  EXPECT_TRUE(RowShows(2, "1_")) << ScreenRow(2);
  EXPECT_NE(Trace().find("'1' 1 over npressedkeycount."), std::string::npos);
  Press("key enter", "Enter Key Pressed");
  EXPECT_EQ(Await(read).payload["input"], "1");
}

TEST_F(ReadTest, FullFieldEndsOnlyWithAutoEnd) {
  // A read completes only after its last message to the simulator was
  // handled, so the screen is final once the reply is in.
  Open();
  ReadArgs args;
  args.chars = 2;
  args.autoEnd = true;
  std::int64_t read = StartRead(args.Payload());
  Type('1');
  Type('2');
  Reply reply = Await(read);
  EXPECT_EQ(reply.completionCode, "success");
  EXPECT_EQ(reply.payload["input"], "12");
  // The last place is drawn without a cursor after it.
  EXPECT_EQ(ScreenRow(2), "12");

  // Without the cursor, Enter draws nothing that could hide a third digit.
  args.autoEnd = false;
  args.cursor = false;
  args.y = 4;
  read = StartRead(args.Payload());
  Type('1');
  Type('2');
  Type('3');  // reported, but neither shown nor stored
  EXPECT_NE(Trace().find("'2' Success npressedkeycount."), std::string::npos);
  Press("key enter", "Enter Key Pressed");
  reply = Await(read);
  EXPECT_EQ(reply.payload["input"], "12");
  EXPECT_EQ(reply.events.size(), 4u);
  EXPECT_EQ(ScreenRow(4), "12");
}

TEST_F(ReadTest, NoCharactersWithAutoEndEndsOnTheFirstKey) {
  Open();
  ReadArgs args;
  args.chars = 0;
  args.autoEnd = true;
  const std::int64_t read = StartRead(args.Payload());
  Type('5');
  const Reply reply = Await(read);
  EXPECT_EQ(reply.completionCode, "success");
  EXPECT_EQ(reply.payload["input"], "");
}

TEST_F(ReadTest, CancelKeyEndsTheReadOnlyWhenActive) {
  Open();
  std::int64_t read = StartRead(ReadArgs{}.Payload());
  Type('1');
  Press("key cancel", "Cancel Key Pressed");
  Reply reply = Await(read);
  EXPECT_EQ(reply.completionCode, "canceled");
  EXPECT_EQ(reply.errorDescription, "WFS_ERR_TTU_KEYCANCELED (-708)");
  EXPECT_TRUE(RowShows(2, "")) << ScreenRow(2);
  EXPECT_EQ(SimState("reading"), "0");

  // Not active, Cancel erases like Clear.
  ReadArgs args;
  args.commandKeys = {"enter"};
  read = StartRead(args.Payload());
  Type('1');
  Type('2');
  Press("key cancel", "Clear Key Pressed");
  Press("key enter", "Enter Key Pressed");
  reply = Await(read);
  EXPECT_EQ(reply.completionCode, "success");
  EXPECT_EQ(reply.payload["input"], "1");
}

TEST_F(ReadTest, EnterThatIsNotActiveLeavesTheReadToItsTimeOut) {
  Open();
  ReadArgs args;
  args.commandKeys = {"cancel"};
  const std::int64_t read = StartRead(args.Payload(), 2000);
  Type('1');
  Press("key enter", "");
  const Reply reply = Await(read);
  EXPECT_EQ(reply.completionCode, "timeOut");
  EXPECT_NE(Trace().find("Read Command is Interrupted because of Time Out!"), std::string::npos);
  EXPECT_TRUE(RowShows(2, "")) << ScreenRow(2);
  EXPECT_EQ(SimState("reading"), "0");
  EXPECT_EQ(Status()["fwDevice"], 0);
}

TEST_F(ReadTest, CancellationEndsTheRead) {
  Open();
  const std::int64_t read = StartRead(ReadArgs{}.Payload());
  Type('1');
  const Reply cancel = Send("Common.Cancel", {{"requestIds", {read}}});
  EXPECT_EQ(cancel.completionCode, "success");
  const Reply reply = Await(read);
  EXPECT_EQ(reply.completionCode, "canceled");
  EXPECT_NE(Trace().find("Read Command is Interrupted because of Cancel!"), std::string::npos);
  EXPECT_EQ(SimState("reading"), "0");
}

TEST_F(ReadTest, RefusedReadsSendNothing) {
  Open();
  ReadArgs noKeys;
  json payload = noKeys.Payload();
  payload.erase("activeKeys");
  ReadArgs badX;
  json badXPayload = badX.Payload();
  badXPayload["posX"] = 40;
  ReadArgs tooLong;
  tooLong.chars = 128;
  struct Case {
    const char* what;
    json payload;
    const char* completion;
    const char* description;
    const char* trace;
  };
  const Case cases[] = {
      {"no active keys", payload, "commandErrorCode", "WFS_ERR_TTU_NOACTIVEKEYS (-714)", "No Active Keys"},
      {"x outside", badXPayload, "invalidData", "WFS_ERR_INVALID_DATA (-52)", "Invalid Point X"},
      {"too many characters", tooLong.Payload(), "invalidData", "WFS_ERR_INVALID_DATA (-52)",
       "Invalid Number of Characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply reply = Send("TextTerminal.Read", c.payload);
    EXPECT_EQ(reply.completionCode, c.completion);
    EXPECT_EQ(reply.errorDescription, c.description);
    EXPECT_NE(Trace().find(c.trace), std::string::npos);
  }
  EXPECT_EQ(SimState("key_mode"), "0");  // no read start reached the simulator
  EXPECT_EQ(Status()["fwDevice"], 0);

  // A key typed while no read waits is dropped from the input part.
  ASSERT_EQ(Control("type 7").rfind("ok", 0), 0u);
  EXPECT_TRUE(WaitUntil([this] { return SimState("input_count") == "0"; }));
}

TEST_F(ReadTest, KeysPressedBackToBackAreEachTakenOnceInOrder) {
  // Nothing waits between the presses: several keys are in the input part
  // before the service sees the first message, and a Clear is followed by
  // keys stored before it is handled.
  struct Case {
    const char* mode;
    const char* input;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"BACKSPACE", "12356", {"one", "two", "three", "four", "five", "six", "enter"}},
      {"ALLCLEAR", "56", {"one", "two", "three", "four", "five", "six", "enter"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SetSetting("CLEAR", c.mode);
    Open();
    const std::size_t keysTraced = TraceCount(kKeyPressed);
    const std::int64_t read = StartRead(ReadArgs{}.Payload());
    for (const char* press : {"type 1234", "key clear", "type 56", "key enter"}) {
      ASSERT_EQ(Control(press).rfind("ok", 0), 0u) << press;
    }
    const Reply reply = Await(read);
    ASSERT_EQ(reply.completionCode, "success") << reply.errorDescription;
    EXPECT_EQ(reply.payload["input"], c.input);
    std::vector<std::string> events;
    for (const json& event : reply.events) {
      const json& payload = event.value("payload", json::object());
      events.push_back(payload.contains("key") ? payload.value("key", "") : payload.value("commandKey", ""));
    }
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(TraceCount(kKeyPressed), keysTraced + 6);
    EXPECT_TRUE(RowShows(2, c.input)) << ScreenRow(2);
    TearDown();
  }
}

// A second start for the service name that runs refuses before it touches
// the simulator, the registry or the trace: the running service's read goes
// on and completes with the keys typed after the refusal.
TEST_F(ReadTest, SecondStartOfTheServiceLeavesTheRunningReadAlone) {
  Open();
  EXPECT_TRUE(WaitUntil([&] { return service().Errors().find("QL_DOD4OR: service TextTerminal1 takes connections on " +
                                                              (root_ / "xfs/TextTerminal1.sock").string()) !=
                                     std::string::npos; }))
      << service().Errors();
  const std::string traceBefore = Trace();
  const std::int64_t read = StartRead(ReadArgs{}.Payload());

  const testing_support::RunResult second = testing_support::RunProgram(
      testing_support::BinPath("QL_DOD4OR"), {std::string("SERVICE:") + kService}, {}, 20000);
  EXPECT_EQ(second.exitCode, 1) << second.err;
  EXPECT_NE(second.err.find("the service TextTerminal1 already runs"), std::string::npos) << second.err;
  EXPECT_EQ(SimState("connection"), "connected");
  EXPECT_EQ(SimState("reading"), "1");

  const Reply reply = TypeAndEnter(read, "42");
  ASSERT_EQ(reply.completionCode, "success") << reply.errorDescription;
  EXPECT_EQ(reply.payload["input"], "42");
  // The refused start built no device object.
  EXPECT_EQ(TraceCount("Constructor Start"), CountOf(traceBefore, "Constructor Start"));

  EXPECT_EQ(service().Stop(), 0);
  EXPECT_NE(service().Errors().find("QL_DOD4OR: service TextTerminal1 stopped"), std::string::npos)
      << service().Errors();
}

}  // namespace
}  // namespace ttu_test
