// The lines the service sends: envelope, payload rules and the version of
// each message; parsing of the command's version.
#include <gtest/gtest.h>

#include "command_line.h"
#include "interfaces.h"
#include "message.h"
#include "message_versions.h"

namespace {

using nlohmann::json;
using xfs_host::AckStatus;
using xfs_host::CommandMessage;
using xfs_host::Completion;

// Builds the command the expected lines are based on. The defaults matter: the completion test
// compares against a fixed requestId of 4, so changing that default breaks it.
CommandMessage Command(const std::string& name, std::int64_t requestId = 4, const std::string& version = "2.0") {
  CommandMessage command;
  command.name = name;
  command.requestId = requestId;
  command.version = version;
  return command;
}

// The version in an acknowledgement is the service's own for the command, not an echo: a ChipIO
// sent at 3.1 is answered with 3.0. Common.Status is acknowledged at 2.0 although its completion
// goes out at 3.0, so the two versions must be kept apart.
TEST(MessageLines, AcknowledgesNeverCarryAPayloadAndAnswerAtTheCommandsVersion) {
  // Comparing the whole parsed object also catches extra members, so an accepted command must
  // produce neither a status nor a payload.
  EXPECT_EQ(json::parse(xfs_host::AcknowledgeLine(Command("CardReader.ChipIO", 4, "3.1"), AckStatus::Accepted)),
            json({{"header", {{"type", "acknowledge"}, {"name", "CardReader.ChipIO"}, {"requestId", 4}, {"version", "3.0"}}}}));
  // With an invalid request ID the header leaves requestId out and gains a status instead.
  EXPECT_EQ(json::parse(xfs_host::AcknowledgeLine(Command("Common.Status", 0), AckStatus::InvalidRequestId)),
            json({{"header",
                   {{"type", "acknowledge"}, {"name", "Common.Status"}, {"version", "2.0"}, {"status", "invalidRequestID"}}}}));
}

// Success sends its payload unless that is null or an empty object. A commandErrorCode completion
// replaces the data with just the errorCode, and the other failures send no payload, even when
// given data (hardwareError) or an error code (canceled). An empty description is left out of the
// header.
TEST(MessageLines, CompletionsCarryTheirVersionAndOnlyWhatTheyMayCarry) {
  // Also given to failing completions, to prove that their data is dropped.
  const json data = {{"chipData", "AAE="}};
  const struct {
    const char* name;
    Completion completion;
    json header;   // beyond type, name, requestId
    json payload;  // null: no payload member
  } cases[] = {
      {"Common.Status", Completion{"success", "", "", data}, {{"version", "3.0"}, {"completionCode", "success"}}, data},
      {"Lights.SetLight", Completion{"success", "", "", json::object()}, {{"version", "2.0"}, {"completionCode", "success"}},
       nullptr},
      {"CardReader.ChipPower", Completion{"success", "", "", nullptr}, {{"version", "3.0"}, {"completionCode", "success"}},
       nullptr},
      {"CardReader.ChipIO", Completion{"commandErrorCode", "noMedia", "WFS_ERR_IDC_NOMEDIA (-201)", data},
       {{"version", "3.0"}, {"completionCode", "commandErrorCode"}, {"errorDescription", "WFS_ERR_IDC_NOMEDIA (-201)"}},
       {{"errorCode", "noMedia"}}},
      {"TextTerminal.Read", Completion{"hardwareError", "", "broken", data},
       {{"version", "2.0"}, {"completionCode", "hardwareError"}, {"errorDescription", "broken"}}, nullptr},
      {"TextTerminal.Read", Completion{"canceled", "keyCanceled", "", nullptr},
       {{"version", "2.0"}, {"completionCode", "canceled"}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.completion.completionCode);
    json header = {{"type", "completion"}, {"name", c.name}, {"requestId", 4}};
    // Adds the case's version, completion code and any description to the common members.
    header.update(c.header);
    json expected = {{"header", header}};
    // Assigning a null would create a "payload": null member, which is not equal to a missing one.
    if (!c.payload.is_null()) expected["payload"] = c.payload;
    EXPECT_EQ(json::parse(xfs_host::CompletionLine(Command(c.name), c.completion)), expected);
  }
}

// Events of a command carry its requestId, here 9, while unsolicited events have none. An empty
// object or null as payload leaves the member out in both kinds.
TEST(MessageLines, EventsOfACommandAndUnsolicitedEvents) {
  const auto command = Command("CardReader.ReadRawData", 9);
  EXPECT_EQ(json::parse(xfs_host::EventLine(command, "CardReader.InsertCardEvent", json::object())),
            json({{"header",
                   {{"type", "event"}, {"name", "CardReader.InsertCardEvent"}, {"requestId", 9}, {"version", "2.0"}}}}));
  const json change = {{"cardReader", {{"media", "present"}}}};
  const struct {
    // The form changes only the type in the header; name, version and payload stay the same.
    xfs_host::UnsolicitedForm form;
    const char* type;
  } forms[] = {{xfs_host::UnsolicitedForm::Unsolicited, "unsolicited"}, {xfs_host::UnsolicitedForm::Event, "event"}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.type);
    EXPECT_EQ(json::parse(xfs_host::UnsolicitedLine("Common.StatusChangedEvent", change, f.form)),
              json({{"header", {{"type", f.type}, {"name", "Common.StatusChangedEvent"}, {"version", "3.0"}}},
                    {"payload", change}}));
    EXPECT_EQ(json::parse(xfs_host::UnsolicitedLine("CardReader.MediaRemovedEvent", nullptr, f.form)),
              json({{"header", {{"type", f.type}, {"name", "CardReader.MediaRemovedEvent"}, {"version", "2.0"}}}}));
  }
}

// Two separate stages: parsing checks only the shape, digits on both sides of a single dot, so
// 10.0 parses although no such major is accepted below. CheckVersion then compares the major with
// the command's own version.
TEST(CommandVersion, WellFormedVersionsParseAndOnlyTheAcceptedMajorPasses) {
  const struct {
    const char* version;
    AckStatus parsed;
  } parses[] = {{"2.0", AckStatus::Accepted}, {"3.12", AckStatus::Accepted}, {"10.0", AckStatus::Accepted},
                {"2", AckStatus::InvalidMessage}, {"2.", AckStatus::InvalidMessage}, {".0", AckStatus::InvalidMessage},
                {"v2.0", AckStatus::InvalidMessage}, {"2.0.1", AckStatus::InvalidMessage}, {"", AckStatus::InvalidMessage}};
  for (const auto& p : parses) {
    SCOPED_TRACE(p.version);
    // All other header members are valid, so the result depends on the version alone.
    const json line = {{"header", {{"type", "command"}, {"name", "Common.Status"}, {"requestId", 1}, {"version", p.version}}}};
    CommandMessage out;
    EXPECT_EQ(xfs_host::ParseCommand(line.dump(), out), p.parsed);
  }

  // The minor number does not matter: ChipIO is at 3.0 and takes 3.4. A major that differs either
  // way is refused, as with Common.Status at 3.0 and TextTerminal.Read at 1.0.
  const struct {
    const char* name;
    const char* version;
    bool accepted;
  } checks[] = {
      {"CardReader.ChipIO", "3.0", true},  {"CardReader.ChipIO", "3.4", true},  {"CardReader.ChipIO", "2.0", false},
      {"Lights.SetLight", "3.0", true},    {"Lights.SetLight", "2.0", false},   {"Common.Status", "2.3", true},
      {"Common.Status", "3.0", false},     {"TextTerminal.Read", "1.0", false}, {"TextTerminal.Read", "2.0", true},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(std::string(c.name) + " " + c.version);
    const auto refused = xfs_host::CheckVersion(Command(c.name, 1, c.version));
    // An empty optional means the version is accepted; otherwise it holds the completion that
    // refuses the command.
    EXPECT_EQ(!refused.has_value(), c.accepted);
    // EXPECT_EQ does not stop the test, so this guard keeps an empty optional from being
    // dereferenced.
    if (refused) {
      EXPECT_EQ(refused->completionCode, "unsupportedCommand");
      const std::string accepted(xfs_host::CurrentCommandVersions(c.name).command);
      // Looks only for this part of the description, leaving the rest of its wording free to
      // change.
      EXPECT_NE(refused->errorDescription.find("accepted versions: " + accepted), std::string::npos)
          << refused->errorDescription;
    }
  }
}

// Round trip from the client's line through the service's parser and version check, so both sides
// must agree on each command's version.
TEST(CommandVersion, ClientsSendEachCommandAtTheVersionTheServicesAccept) {
  for (const char* name : {"CardReader.ChipIO", "Lights.SetLight", "Common.Status", "TextTerminal.Write"}) {
    SCOPED_TRACE(name);
    CommandMessage parsed;
    // ASSERT rather than EXPECT, since checking the version of a message that failed to parse
    // would mean nothing.
    ASSERT_EQ(xfs_host::ParseCommand(xfs_host::CommandLine(name, 3), parsed), AckStatus::Accepted);
    EXPECT_FALSE(xfs_host::CheckVersion(parsed).has_value());
  }
  // An explicit version replaces the default and is written unchecked, which lets a client send
  // one the service would refuse. The empty payload and the 0 leave no member in the line.
  const json line = json::parse(xfs_host::CommandLine("Common.Status", 3, json::object(), 0, "7.1"));
  EXPECT_EQ(line, json({{"header", {{"type", "command"}, {"name", "Common.Status"}, {"requestId", 3}, {"version", "7.1"}}}}));
}

// The part of a name before the dot selects the interface. Entries follow the order in which
// interfaces first appear among the commands, and Common.Cancel, listed last, still joins the
// Common entry.
TEST(Interfaces, GroupCommandsAndEventsByInterfaceWithTheirVersions) {
  const json interfaces = xfs_host::InterfacesPayload(
      {"Common.Status", "Lights.SetLight", "CardReader.ChipIO", "Common.Cancel"},
      {"Common.StatusChangedEvent", "CardReader.MediaRemovedEvent"}, 100);
  // Array order counts in this comparison, while the order of members within an object does not.
  // Lights has no events yet keeps an empty events object, and the 100 is repeated for each
  // interface instead of being shared out.
  const json expected = json::array({
      {{"name", "Common"},
       {"commands", {{"Common.Status", {{"versions", {"2.0"}}}}, {"Common.Cancel", {{"versions", {"2.0"}}}}}},
       {"events", {{"Common.StatusChangedEvent", {{"versions", {"3.0"}}}}}},
       {"maximumRequests", 100}},
      {{"name", "Lights"},
       {"commands", {{"Lights.SetLight", {{"versions", {"3.0"}}}}}},
       {"events", json::object()},
       {"maximumRequests", 100}},
      {{"name", "CardReader"},
       {"commands", {{"CardReader.ChipIO", {{"versions", {"3.0"}}}}}},
       {"events", {{"CardReader.MediaRemovedEvent", {{"versions", {"2.0"}}}}}},
       {"maximumRequests", 100}},
  });
  EXPECT_EQ(interfaces, expected);
}

}  // namespace
