// The card reader framework with a fake device, driven through the socket:
// slot sequences, events, status and capabilities, connect retry, time-out,
// cancel and stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <future>

#include "fake_card_reader.h"
#include "message_versions.h"
#include "test_root.h"
#include "wrong_types.h"
#include "xfs_test_client.h"

namespace {

using nlohmann::json;
using testing_support::CompletionOf;
using testing_support::FakeReaderState;
using testing_support::TypeOf;
using testing_support::XfsTestClient;

// Runs the service on a background thread of the test process and talks to it through a client.
// The test and the fake device share one state object: the test sets results and card positions in
// it, and the device records its calls there. Values used at start, such as connect results and
// capabilities, must be set before Start.
class CardReaderFramework : public ::testing::Test {
 protected:
  void SetUp() override {
    state->tracks = {{WFS_IDC_TRACK1, {"%B1234^TEST?", WFS_IDC_DATAOK}},
                     {WFS_IDC_TRACK2, {"", WFS_IDC_DATAMISSING}},
                     {WFS_IDC_TRACK3, {std::string(110, '3'), WFS_IDC_DATATOOLONG}}};
  }

  void Start() {
    auto* device = new testing_support::FakeCardReader(state);
    service = std::async(std::launch::async,
                         [device] { return RunCardReaderService(nullptr, "VELDRIXCE", "CardReaderTest", device); });
    ASSERT_TRUE(client.Connect("CardReaderTest"));
  }

  // Stops the service by signal, as the machine does.
  int Stop() {
    // The service runs in this same process, so the signal goes to our own pid. get() blocks until
    // the service function returns and leaves the future invalid, which is how TearDown knows that
    // a test has already stopped it.
    kill(getpid(), SIGTERM);
    return service.get();
  }

  void TearDown() override {
    if (service.valid()) {
      state->cardPresent = true;
      EXPECT_EQ(Stop(), 0);
      EXPECT_TRUE(state->destroyed);
      EXPECT_EQ(state->closeThread, state->connectThread);  // both on the command thread
    }
  }

  // Sends a command and returns every message up to its completion.
  std::vector<json> Run(const std::string& name, const json& payload = json::object(), std::uint64_t timeoutMs = 0) {
    // Ids count up from 1, so the first command a test runs has request id 1; the chip test
    // compares whole messages and relies on that. A test that picks literal ids must not mix them
    // with Run, or two requests could share an id.
    const std::int64_t id = nextId++;
    EXPECT_TRUE(client.SendCommand(name, id, payload, timeoutMs));
    return client.UntilCompletion(id);
  }

  // Unsolicited messages have a type of their own and are left out, so a status change that
  // arrives during a command does not disturb the expected list.
  static std::vector<std::string> EventNames(const std::vector<json>& messages) {
    std::vector<std::string> names;
    for (const auto& m : messages) {
      if (TypeOf(m) == "event") names.push_back(m["header"]["name"]);
    }
    return names;
  }

  std::vector<std::string> CallsAfterStart() {
    auto calls = state->Calls();
    // Erasing needs at least two recorded calls. It suits tests whose first connect succeeds;
    // after a failed one, each retry adds another ConnectDevice to the rest.
    calls.erase(calls.begin(), calls.begin() + 2);  // ConnectDevice, GetCapabilities
    return calls;
  }

  testing_support::TestRoot root;
  // Shared ownership lets the tests read the recorded calls and the destroyed flag after the
  // device is gone.
  std::shared_ptr<FakeReaderState> state = std::make_shared<FakeReaderState>();
  std::future<int> service;
  XfsTestClient client;
  std::int64_t nextId = 1;
};

TEST_F(CardReaderFramework, TrackReadAcceptsReadsThenFetchesEachRequestedTrack) {
  Start();
  // Accept and ReadTrack get all requested tracks in one mask, 0x1 + 0x2 + 0x4 = 0x7, while
  // GetTrackData is called once per track with its single bit.
  const auto messages = Run("CardReader.ReadRawData", {{"track1", true}, {"track2", true}, {"track3", true}});
  EXPECT_EQ(CallsAfterStart(), (std::vector<std::string>{"Accept(0x7)", "ReadTrack(0x7)", "GetTrackData(0x1)",
                                                         "GetTrackData(0x2)", "GetTrackData(0x4)"}));
  EXPECT_EQ(EventNames(messages),
            (std::vector<std::string>{"CardReader.InsertCardEvent", "CardReader.MediaInsertedEvent"}));
  const json completion = messages.back();
  EXPECT_EQ(completion["header"]["completionCode"], "success");
  // Data travels as base64: the twelve characters of track 1 become sixteen without padding. A
  // good track has no status member; a missing one has its status and an empty string.
  EXPECT_EQ(completion["payload"]["track1"], json({{"data", "JUIxMjM0XlRFU1Q/"}}));
  EXPECT_EQ(completion["payload"]["track2"], json({{"status", "dataMissing"}, {"data", ""}}));
  EXPECT_EQ(completion["payload"]["track3"]["status"], "dataTooLong");
  EXPECT_FALSE(completion["payload"].contains("chip"));
}

TEST_F(CardReaderFramework, ChipReadAcceptsForTheChipThenActivatesAndFetchesTheAtr) {
  state->notifyCardInserted = true;  // the card is seen before Accept returns: still one event
  Start();
  const auto messages = Run("CardReader.ReadRawData", {{"chip", true}});
  EXPECT_EQ(CallsAfterStart(), (std::vector<std::string>{"Accept(0x8)", "SetupICCard", "GetATRData"}));
  EXPECT_EQ(EventNames(messages),
            (std::vector<std::string>{"CardReader.InsertCardEvent", "CardReader.MediaInsertedEvent"}));
  EXPECT_EQ(messages.back()["payload"]["chip"], json::array({{{"data", "O24A"}}}));

  // The whole flow in the current layout: nothing empty, every message at
  // its own version.
  ASSERT_EQ(messages.size(), 4u);
  // Whole messages are compared, so an extra member such as an empty payload would fail. The
  // acknowledge and the events carry version 2.0 and the completion 3.0: a command and its
  // completion are versioned apart.
  const json expected[] = {
      {{"header", {{"type", "acknowledge"}, {"name", "CardReader.ReadRawData"}, {"requestId", 1}, {"version", "2.0"}}}},
      {{"header", {{"type", "event"}, {"name", "CardReader.InsertCardEvent"}, {"requestId", 1}, {"version", "2.0"}}}},
      {{"header", {{"type", "event"}, {"name", "CardReader.MediaInsertedEvent"}, {"requestId", 1}, {"version", "2.0"}}}},
      {{"header",
        {{"type", "completion"},
         {"name", "CardReader.ReadRawData"},
         {"requestId", 1},
         {"version", "3.0"},
         {"completionCode", "success"}}},
       {"payload", {{"chip", json::array({{{"data", "O24A"}}})}}}},
  };
  for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(messages[i], expected[i]) << i;
}

TEST_F(CardReaderFramework, RefusedReadsReachNoSlot) {
  Start();
  // Three refusals with different causes: sources that exclude each other, a value of the wrong
  // type, and no source at all. The text is matched too, so each case is known to fail for its own
  // reason.
  const struct {
    json payload;
    const char* why;
  } cases[] = {
      {{{"track2", true}, {"chip", true}}, "chip and tracks"},
      {{{"track1", "yes"}}, "track1 must be a boolean"},
      {json::object(), "no data source"},
  };
  for (const auto& c : cases) {
    const json completion = Run("CardReader.ReadRawData", c.payload).back();
    EXPECT_EQ(completion["header"]["completionCode"], "invalidData") << c.payload;
    EXPECT_NE(completion["header"]["errorDescription"].get<std::string>().find(c.why), std::string::npos);
  }
  EXPECT_TRUE(CallsAfterStart().empty());
}

TEST_F(CardReaderFramework, FirstFailingSlotEndsTheReadWithItsResult) {
  // Results are looked up by the plain slot name, without the mask that appears in the recorded
  // call.
  state->results["ReadTrack"] = WFS_ERR_IDC_INVALIDMEDIA;
  Start();
  const json completion = Run("CardReader.ReadRawData", {{"track2", true}}).back();
  // An error specific to the card reader completes as commandErrorCode with the detail in the
  // payload; a general one, such as the hardware error tested further down, is a completion code
  // itself.
  EXPECT_EQ(completion["header"]["completionCode"], "commandErrorCode");
  EXPECT_EQ(completion["payload"]["errorCode"], "invalidMedia");
  EXPECT_EQ(completion["header"]["errorDescription"], "WFS_ERR_IDC_INVALIDMEDIA (-205)");
  EXPECT_EQ(CallsAfterStart(), (std::vector<std::string>{"Accept(0x2)", "ReadTrack(0x2)"}));
}

TEST_F(CardReaderFramework, TimeOutReachesTheWaitingAcceptAndCompletesTimeOut) {
  state->acceptWaitsForCard = true;
  Start();
  // With no card the fake Accept polls until the command's 250 ms are over and then returns -48,
  // which completes as timeOut. MediaInsertedEvent is not sent, as no card was taken.
  const auto messages = Run("CardReader.ReadRawData", {{"track1", true}}, 250);
  EXPECT_EQ(messages.back()["header"]["completionCode"], "timeOut");
  EXPECT_EQ(EventNames(messages), std::vector<std::string>{"CardReader.InsertCardEvent"});
  EXPECT_EQ(CallsAfterStart(), std::vector<std::string>{"Accept(0x1)"});
}

// The customer is asked for the card only while the reader can take it: a
// read on a reader in error fails without asking, and a read that waits
// while the reader comes back asks then.
TEST_F(CardReaderFramework, InsertCardEventOnlyWhileTheReaderCanTakeTheCard) {
  state->fwDevice = WFS_IDC_DEVHWERROR;
  state->results["Accept"] = WFS_ERR_HARDWARE_ERROR;
  Start();
  const auto failed = Run("CardReader.ReadRawData", {{"track1", true}});
  EXPECT_EQ(failed.back()["header"]["completionCode"], "hardwareError");
  EXPECT_TRUE(EventNames(failed).empty());

  {
    // The service may call a slot on another thread, and Slot reads this map under the same mutex.
    std::lock_guard lock(state->mutex);
    state->results.erase("Accept");
  }
  state->acceptWaitsForCard = true;
  // Sent by hand and not through Run, which would block until the completion while this test still
  // has to bring the reader online and insert the card.
  const std::int64_t read = nextId++;
  ASSERT_TRUE(client.SendCommand("CardReader.ReadRawData", read, {{"track1", true}}));
  ASSERT_TRUE(state->WaitForCall("Accept(0x1)"));
  state->fwDevice = WFS_IDC_DEVONLINE;
  const json asked = client.NextNamed("CardReader.InsertCardEvent");
  EXPECT_EQ(testing_support::RequestIdOf(asked), read);
  state->cardPresent = true;
  const auto rest = client.UntilCompletion(read);
  EXPECT_EQ(rest.back()["header"]["completionCode"], "success");
  EXPECT_EQ(EventNames(rest), std::vector<std::string>{"CardReader.MediaInsertedEvent"});
}

TEST_F(CardReaderFramework, CancelReachesTheWaitingAccept) {
  state->acceptWaitsForCard = true;
  Start();
  ASSERT_TRUE(client.SendCommand("CardReader.ReadRawData", 1, {{"track1", true}}));
  // The cancel must meet a running Accept, not a command still on its way, so the test waits for
  // the slot call first.
  ASSERT_TRUE(state->WaitForCall("Accept(0x1)"));
  ASSERT_TRUE(client.SendCommand("Common.Cancel", 2));
  std::vector<std::int64_t> completed;
  for (const auto& m : client.UntilCompletion(1)) {
    if (TypeOf(m) == "completion") completed.push_back(m["header"]["requestId"]);
    if (TypeOf(m) == "completion" && m["header"]["requestId"] == 1) {
      EXPECT_EQ(m["header"]["completionCode"], "canceled");
    }
  }
  EXPECT_EQ(completed, (std::vector<std::int64_t>{2, 1}));
}

TEST_F(CardReaderFramework, StatusShowsTheDeviceWordsAndExtraValues) {
  Start();
  const json payload = Run("Common.Status").back()["payload"];
  EXPECT_EQ(payload["common"]["device"], "online");
  EXPECT_EQ(payload["cardReader"]["media"], "notPresent");
  EXPECT_EQ(payload["cardReader"]["chipPower"], "noCard");
  EXPECT_FALSE(payload["cardReader"].contains("security"));
  EXPECT_EQ(payload["xfs3"]["fwRetainBin"], WFS_IDC_RETAINNOTSUPP);
  EXPECT_EQ(payload["xfs3"]["extra"], json({{"ErrorCode", "0000000"}, {"Description", "System OK!!"}}));

  SetExtraValue("ErrorCode", "3400100");  // later values replace earlier ones
  state->fwChipPower = WFS_IDC_CHIPNOTSUPP;
  state->fwSecurity = WFS_IDC_SECOPEN;
  const json later = Run("Common.Status").back();
  EXPECT_EQ(later["header"]["version"], "3.0");
  EXPECT_EQ(later["payload"]["xfs3"]["extra"]["ErrorCode"], "3400100");
  // notSupported has no name and is left out
  EXPECT_EQ(later["payload"]["cardReader"], json({{"media", "notPresent"}, {"security", "open"}}));
}

TEST_F(CardReaderFramework, StatusChangesAreSentAsUnsolicitedEventsWithOnlyWhatChanged) {
  Start();
  Run("Common.Status");  // the framework has seen the first status
  state->fwMedia = WFS_IDC_MEDIAPRESENT;
  auto event = client.Next(3000);
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["header"],
            json({{"type", "unsolicited"}, {"name", "Common.StatusChangedEvent"}, {"version", "3.0"}}));
  EXPECT_EQ((*event)["payload"], json({{"cardReader", {{"media", "present"}}}}));

  state->fwMedia = WFS_IDC_MEDIANOTPRESENT;
  // One change of media gives two messages, and their order matters: first the new status, then
  // the removal, which has no payload and its own version.
  auto changed = client.Next(3000);
  auto removed = client.Next(3000);
  ASSERT_TRUE(changed && removed);
  EXPECT_EQ((*changed)["payload"], json({{"cardReader", {{"media", "notPresent"}}}}));
  EXPECT_EQ(*removed, json({{"header", {{"type", "unsolicited"}, {"name", "CardReader.MediaRemovedEvent"}, {"version", "2.0"}}}}));

  state->fwDevice = WFS_IDC_DEVOFFLINE;
  auto offline = client.Next(3000);
  ASSERT_TRUE(offline);
  EXPECT_EQ((*offline)["payload"], json({{"common", {{"device", "offline"}}}}));
}

// A removal is reported only for a card known to be inside: an empty reader
// whose cable is pulled and plugged (media unknown, then not present) took no
// card, one that held a card while unknown did.
TEST_F(CardReaderFramework, MediaRemovedOnlyForACardKnownToBeInside) {
  Start();
  Run("Common.Status");
  struct Step {
    WORD media;
    const char* shown;
    bool removed;
  };
  // The first two steps pass through unknown with no card ever seen, so nothing was removed. In
  // the next three a latched card goes to unknown and then notPresent, and the earlier sighting
  // makes that a removal. A jammed card counts as inside as well. Neighbouring steps must differ,
  // or no status event would come to read.
  const Step steps[] = {
      {WFS_IDC_MEDIAUNKNOWN, "unknown", false},  {WFS_IDC_MEDIANOTPRESENT, "notPresent", false},
      {WFS_IDC_MEDIALATCHED, "latched", false},  {WFS_IDC_MEDIAUNKNOWN, "unknown", false},
      {WFS_IDC_MEDIANOTPRESENT, "notPresent", true}, {WFS_IDC_MEDIAJAMMED, "jammed", false},
      {WFS_IDC_MEDIANOTPRESENT, "notPresent", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.shown);
    state->fwMedia = step.media;
    auto changed = client.Next(3000);
    ASSERT_TRUE(changed);
    EXPECT_EQ((*changed)["payload"], json({{"cardReader", {{"media", step.shown}}}}));
    // No check is needed in the other case: an unwanted removal would be the next message read,
    // and the following step would fail on its payload.
    if (step.removed) {
      auto removed = client.Next(3000);
      ASSERT_TRUE(removed);
      EXPECT_EQ((*removed)["header"]["name"], "CardReader.MediaRemovedEvent");
    }
  }
  // No removal came after the last one.
  for (const json& m : Run("Common.Status")) EXPECT_NE(m["header"]["name"], "CardReader.MediaRemovedEvent");
}

TEST_F(CardReaderFramework, CapabilitiesComeFromTheFirstRecord) {
  Start();
  // Asked twice, the answers agree and the device is called once, so the second request does not
  // go to the device. The fake's read mask 7 gives all three tracks and its write mask 0 gives
  // none.
  for (int i = 0; i < 2; ++i) {
    const json reader = Run("Common.Capabilities").back()["payload"]["cardReader"];
    EXPECT_EQ(reader["type"], "dip");
    EXPECT_EQ(reader["readTracks"], json({{"track1", true}, {"track2", true}, {"track3", true}}));
    EXPECT_EQ(reader["writeTracks"], json({{"track1", false}, {"track2", false}, {"track3", false}}));
    EXPECT_EQ(reader["chipProtocols"], json({{"chipT0", true},
                                             {"chipT1", true},
                                             {"chipProtocolNotRequired", false},
                                             {"chipTypeAPart3", false},
                                             {"chipTypeAPart4", false},
                                             {"chipTypeB", false},
                                             {"chipTypeNFC", false}}));
    EXPECT_EQ(reader["chipPower"], json({{"cold", false}, {"warm", true}, {"off", true}}));
  }
  EXPECT_EQ(state->capabilityCalls, 1);
}

TEST_F(CardReaderFramework, CapabilitiesListTheCardReaderInterfacesWithTheirVersions) {
  Start();
  const json interfaces = Run("Common.Capabilities").back()["payload"]["interfaces"];
  ASSERT_EQ(interfaces.size(), 2u) << interfaces.dump();
  EXPECT_EQ(interfaces[0]["name"], "Common");
  EXPECT_EQ(interfaces[0]["events"], json({{"Common.StatusChangedEvent", {{"versions", {"3.0"}}}}}));
  const json& reader = interfaces[1];
  EXPECT_EQ(reader["name"], "CardReader");
  EXPECT_EQ(reader["maximumRequests"], 100);
  // Writing tracks, a security key and a retain bin are what this device
  // lacks: those commands are not offered.
  std::vector<std::string> offered;
  // The json object keeps its keys sorted, so the expected list is alphabetical whatever order the
  // service adds them in.
  for (const auto& [name, entry] : reader["commands"].items()) offered.push_back(name);
  EXPECT_EQ(offered, (std::vector<std::string>{"CardReader.ChipIO", "CardReader.ChipPower", "CardReader.Move",
                                               "CardReader.ReadRawData", "CardReader.Reset"}));
  EXPECT_EQ(reader["commands"]["CardReader.ChipIO"], json({{"versions", {"3.0"}}}));
  EXPECT_EQ(reader["commands"]["CardReader.ReadRawData"], json({{"versions", {"2.0"}}}));
  EXPECT_EQ(reader["events"].size(), 3u);
  EXPECT_TRUE(reader["events"].contains("CardReader.MediaRemovedEvent"));
  // Every command listed runs at its listed version.
  for (const auto& [name, entry] : reader["commands"].items()) {
    SCOPED_TRACE(name);
    // The listed number is the version of the command message, not of its completion: ReadRawData
    // is listed as 2.0 though it completes as 3.0.
    EXPECT_EQ(entry["versions"][0], std::string(xfs_host::CurrentCommandVersions(name).command));
  }
}

TEST_F(CardReaderFramework, FailedConnectIsRetriedBeforeEachDeviceCommand) {
  // One result per attempt: the first fails at start, the second fails the first Reset, the third
  // lets the second Reset through. The third Reset finds the device connected and does not try
  // again.
  state->connectResults = {WFS_ERR_HARDWARE_ERROR, WFS_ERR_HARDWARE_ERROR, WFS_SUCCESS};
  Start();
  // Status works without a connected device and makes no attempt of its own, so it uses up no
  // result.
  EXPECT_EQ(Run("Common.Status").back()["header"]["completionCode"], "success");
  const json failed = Run("CardReader.Reset").back();
  EXPECT_EQ(failed["header"]["completionCode"], "deviceNotReady");
  EXPECT_EQ(failed["header"]["errorDescription"], "ConnectDevice: WFS_ERR_HARDWARE_ERROR (-14)");
  EXPECT_EQ(Run("CardReader.Reset").back()["header"]["completionCode"], "success");
  EXPECT_EQ(Run("CardReader.Reset").back()["header"]["completionCode"], "success");
  EXPECT_EQ(state->Calls(), (std::vector<std::string>{"ConnectDevice", "GetCapabilities", "ConnectDevice",
                                                      "ConnectDevice", "ResetDevice", "ResetDevice"}));
}

TEST_F(CardReaderFramework, ChipCommandsPassTheirValuesToTheSlots) {
  state->results["ProcessChipIO"] = 0;
  Start();
  // chipT1 becomes 0x2, and the eight base64 characters with two of padding are four bytes. The
  // fake sends back those four plus two status bytes, so the reply is six bytes, eight characters
  // without padding.
  const json reply = Run("CardReader.ChipIO", {{"chipProtocol", "chipT1"}, {"chipData", "AKQEAA=="}}).back();
  EXPECT_EQ(reply["header"]["completionCode"], "success");
  EXPECT_EQ(reply["payload"], json({{"chipProtocol", "chipT1"}, {"chipData", "AASkAJAA"}}));
  // Cold is passed on although the capabilities do not claim it: the device decides. The three
  // words map to 0x2, 0x4 and 0x8.
  for (const char* action : {"cold", "warm", "off"}) Run("CardReader.ChipPower", {{"chipPower", action}});
  EXPECT_EQ(CallsAfterStart(), (std::vector<std::string>{"ProcessChipIO(0x2,4)", "ChipPower(0x2)", "ChipPower(0x4)",
                                                         "ChipPower(0x8)"}));

  const json bad[] = {{{"chipProtocol", "chipT9"}, {"chipData", "AA=="}},
                      {{"chipProtocol", "chipT0"}, {"chipData", "not base64"}},
                      {{"chipData", "AA=="}}};
  for (const auto& payload : bad) {
    EXPECT_EQ(Run("CardReader.ChipIO", payload).back()["header"]["completionCode"], "invalidData") << payload;
  }
  EXPECT_EQ(Run("CardReader.ChipPower", {{"chipPower", "hot"}}).back()["header"]["completionCode"], "invalidData");

  state->results["ProcessChipIO"] = WFS_ERR_IDC_PROTOCOLNOTSUPP;  // the reply record is freed all the same
  // The fake fills in a reply even when it reports an error; the payload shows that this data is
  // not passed on.
  const json refused = Run("CardReader.ChipIO", {{"chipProtocol", "chipProtocolNotRequired"}, {"chipData", "AA=="}}).back();
  EXPECT_EQ(refused["payload"], json({{"errorCode", "protocolNotSupported"}}));
}

// Every field of every command that reads a payload, given a value of
// another type: invalidData before anything reaches the device, and the
// connection goes on. Each valid payload passes first, so a refusal shows
// the one changed field.
TEST_F(CardReaderFramework, EveryFieldOfTheWrongTypeIsRefusedAsInvalidData) {
  state->results["ProcessChipIO"] = 0;
  state->cardPresent = true;
  Start();
  // ReadRawData is listed twice because chip and tracks exclude each other in one request, so no
  // single valid payload could cover every field.
  const struct {
    const char* name;
    json valid;
  } commands[] = {
      {"CardReader.ReadRawData",
       {{"track1", true}, {"track2", true}, {"track3", false}, {"watermark", false}, {"security", false},
        {"fluxInactive", false}}},
      {"CardReader.ReadRawData", {{"chip", true}}},
      {"CardReader.ChipIO", {{"chipProtocol", "chipT1"}, {"chipData", "AKQEAA=="}}},
      {"CardReader.ChipPower", {{"chipPower", "cold"}}},
      {"CardReader.Move", {{"to", "exit"}}},
      {"Common.Cancel", {{"requestIds", {999}}}},
  };
  for (const auto& c : commands) {
    // The helper gets two callbacks: one runs a payload and returns its completion code, the other
    // counts the calls recorded on the device so far, so that a refused payload can be shown to
    // add none.
    testing_support::ExpectEveryWrongTypeRefused(
        c.name, c.valid,
        [this](const std::string& name, const json& payload) {
          return Run(name, payload).back()["header"]["completionCode"].get<std::string>();
        },
        [this] { return state->Calls().size(); });
  }
}

TEST_F(CardReaderFramework, CommandsThisReaderLacksAreRoutedSoTheDeviceAnswers) {
  Start();
  // Each payload must reach the named slot, and that slot must be the last one called. Apart from
  // ResetBin, the refusals come from the device: the fake answers those slots with -50, which
  // completes as unsupportedCommand.
  const struct {
    const char* name;
    json payload;
    const char* slot;
    const char* code;
  } cases[] = {
      {"CardReader.Move", {{"to", "exit"}}, "Eject", "unsupportedCommand"},
      {"CardReader.Move", {{"to", "unit1"}}, "Retain", "unsupportedCommand"},
      {"CardReader.WriteRawData", json::object(), "WriteData", "unsupportedCommand"},
      {"CardReader.SetKey", json::object(), "SetKeyData", "unsupportedCommand"},
      // ResetBin has no result: no retain bin in the capabilities, no count to reset.
      {"CardReader.ResetCount", json::object(), "ResetBin", "unsupportedCommand"},
      {"CardReader.Reset", json::object(), "ResetDevice", "success"},
      {"CardReader.Reset", {{"to", "retain"}, {"storageId", "unit1"}}, "ResetDevice", "success"},
      {"CardReader.ReadRawData", {{"watermark", true}}, "ReadTrackWm", "unsupportedCommand"},
      {"CardReader.ReadRawData", {{"security", true}}, "CheckSecurity", "unsupportedCommand"},
      {"CardReader.ReadRawData", {{"fluxInactive", true}}, "FluxInactive", "unsupportedCommand"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(Run(c.name, c.payload).back()["header"]["completionCode"], c.code);
    EXPECT_EQ(state->Calls().back(), c.slot);
  }
  EXPECT_EQ(Run("CardReader.Move").back()["header"]["completionCode"], "invalidData");
  EXPECT_EQ(Run("CardReader.Reset", {{"to", "bin"}}).back()["header"]["completionCode"], "invalidData");
  EXPECT_EQ(Run("CardReader.Dispense").back()["header"]["completionCode"], "invalidCommand");
}

TEST_F(CardReaderFramework, ResetCountSucceedsWhereTheCapabilitiesHaveARetainBin) {
  // Set before Start, as capabilities are read just once. The fake passes it on as usCards, and a
  // count of 20 makes the ResetBin call complete as success and adds the command to the interface
  // list.
  state->retainBinCapacity = 20;
  Start();
  EXPECT_EQ(Run("CardReader.ResetCount").back()["header"]["completionCode"], "success");
  EXPECT_EQ(state->Calls().back(), "ResetBin");
  const json interfaces = Run("Common.Capabilities").back()["payload"]["interfaces"];
  EXPECT_TRUE(interfaces[1]["commands"].contains("CardReader.ResetCount")) << interfaces.dump();
}

TEST_F(CardReaderFramework, SignalCancelsTheWaitingReadThenClosesAndDestroysTheDevice) {
  state->acceptWaitsForCard = true;
  Start();
  ASSERT_TRUE(client.SendCommand("CardReader.ReadRawData", 1, {{"track1", true}}));
  ASSERT_TRUE(state->WaitForCall("Accept(0x1)"));
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(CompletionOf(client.UntilCompletion(1), 1)["header"]["completionCode"], "canceled");
  EXPECT_EQ(state->Calls().back(), "CloseDevice");
  // The device must not be closed under a running slot, so Accept has to return before CloseDevice
  // is called.
  EXPECT_FALSE(state->slotRunningAtClose);
  EXPECT_EQ(state->closeThread, state->connectThread);
  EXPECT_TRUE(state->destroyed);
}

TEST(CardReaderFrameworkStart, EmptyServiceNameTakesTheProgramName) {
  testing_support::TestRoot root;
  auto state = std::make_shared<FakeReaderState>();
  auto service = std::async(std::launch::async, [state] {
    // The empty third argument makes the service listen under its second one, the name the client
    // connects to below. The fixture is not used because its Start passes a fixed service name.
    return RunCardReaderService(nullptr, "VELDRIXCE", "", new testing_support::FakeCardReader(state));
  });
  XfsTestClient client;
  EXPECT_TRUE(client.Connect("VELDRIXCE"));
  kill(getpid(), SIGTERM);
  EXPECT_EQ(service.get(), 0);
}

}  // namespace
