// The browser panel's pieces in the hub: the validation of the actions a
// page may ask for (and that valid ones act on the machine), the static file
// route, the reading of the reset utility's screen log, and which root
// changes wake the panel.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "panel/panel_actions.h"
#include "reader_state.h"
#include "panel/root_watch.h"
#include "panel/screen_log_view.h"
#include "panel/static_files.h"
#include "panel/trace_follower.h"
#include "test_root.h"

namespace atmhub::panel {
namespace {

using nlohmann::json;

// Where the actions of these tests would start their programs.
PagePrograms programs;

// Each request has to be turned down by ParseAction alone. The test sets up no TestRoot and never
// calls run, so a check that only happened while an action was carried out would not pass here.
TEST(PanelActions, RefusesWhatIsNotAValidAction) {
  // Many rows are one step away from a valid request. chip_and_mag with entrance is accepted for
  // reader.insert in the next test but refused here for reader.dip, and reader.checkCard wants the
  // card's text, so naming a stored card is not enough. For reader.fault, --exception and --result
  // are refused together, and so is a --times of 0.
  const json refused[] = {
      json::array(),
      json{{"action", 5}},
      json{{"action", "reader.format"}},
      json{{"action", "terminal.key"}},
      json{{"action", "terminal.key"}, {"key", "enterx"}},
      json{{"action", "terminal.key"}, {"key", "\n"}},
      json{{"action", "terminal.key"}, {"key", "12"}},
      json{{"action", "terminal.switch"}, {"position", "off"}},
      json{{"action", "reader.plug"}, {"plugged", "yes"}},
      json{{"action", "reader.dip"}},
      json{{"action", "reader.dip"}, {"card", "../../etc/passwd"}},
      json{{"action", "reader.dip"}, {"card", "/etc/passwd"}},
      json{{"action", "reader.dip"}, {"card", "chip_and_mag"}, {"cardJson", "{}"}},
      json{{"action", "reader.dip"}, {"card", "chip_and_mag"}, {"entrance", true}},
      json{{"action", "reader.insert"}, {"cardJson", "not json"}},
      json{{"action", "reader.insert"}, {"cardJson", json{{"track2", std::string(129, '1')}}.dump()}},
      json{{"action", "reader.insert"}, {"cardJson", std::string(70000, ' ')}},
      json{{"action", "reader.checkCard"}},
      json{{"action", "reader.checkCard"}, {"card", "chip_and_mag"}},
      json{{"action", "reader.fault"}, {"function", "NoSuchCall"}, {"options", {"--exception"}}},
      json{{"action", "reader.fault"}, {"function", "UPCAStatus"}},
      json{{"action", "reader.fault"}, {"function", "UPCAStatus"}, {"options", json::array()}},
      json{{"action", "reader.fault"}, {"function", "UPCAStatus"}, {"options", {"--result"}}},
      json{{"action", "reader.fault"}, {"function", "UPCAStatus"}, {"options", {"--result", "-1"}}},
      json{{"action", "reader.fault"}, {"function", "UPCAStatus"}, {"options", {"--exception", "--result", "8"}}},
      json{{"action", "reader.fault"}, {"function", "UPCAStatus"}, {"options", {"--times", "0", "--exception"}}},
      json{{"action", "reader.fault"}, {"function", "UPCAStatus"}, {"options", {1, 2}}},
      json{{"action", "board.door"}, {"open", 1}},
      json{{"action", "board.fkey"}, {"key", "F9"}},
      json{{"action", "board.fkey"}, {"key", 27}},
      json{{"action", "screen.input"}, {"name", "RESET\nYES"}},
      json{{"action", "screen.input"}, {"name", ""}},
      json{{"action", "screen.input"}, {"name", std::string(33, 'A')}},
  };
  for (const json& request : refused) {
    const PanelAction action = ParseAction(request, programs);
    // A refusal has two halves: an error text to show, and a run that tests false so there is
    // nothing to carry out. A new kind of refusal has to set both.
    EXPECT_FALSE(action.error.empty()) << request.dump();
    EXPECT_FALSE(action.run) << request.dump();
  }
  // An unknown action is named, with the ones there are.
  const std::string unknown = ParseAction(json{{"action", "safe.open"}}, programs).error;
  EXPECT_NE(unknown.find("'safe.open'"), std::string::npos) << unknown;
  // This pins the order as well as the names: putting another action between these three, or
  // sorting the list, fails the check.
  EXPECT_NE(unknown.find("terminal.key, terminal.switch, reader.plug"), std::string::npos) << unknown;
}

// The steps share one simulated machine and build on each other, so their order matters: a later
// check often relies on what an earlier action left behind.
TEST(PanelActions, ValidActionsChangeTheSimulatedMachine) {
  testing_support::TestRoot root;
  // Success is the empty string, and anything else is the reason for the failure. A request that
  // did not parse yields "not runnable" instead of calling an empty run, so the comparison at the
  // call fails too and the test goes on.
  auto run = [](const json& request) {
    const PanelAction action = ParseAction(request, programs);
    EXPECT_TRUE(action.error.empty()) << request.dump() << ": " << action.error;
    return action.run ? action.run() : std::string("not runnable");
  };
  // Both are reused for the whole test. The state is a snapshot, so it has to be read again after
  // an action before its fields say anything about that action.
  reader_sim::ReaderState state;
  std::string error;

  EXPECT_EQ(run({{"action", "reader.insert"}, {"card", "chip_and_mag"}, {"entrance", true}}), "");
  ASSERT_TRUE(reader_sim::ReadState(state, error)) << error;
  // This has to be an ASSERT: the lines below dereference the optional card.
  ASSERT_TRUE(state.card.has_value());
  EXPECT_TRUE(state.cardAtEntrance);
  EXPECT_TRUE(state.card->chip.has_value());
  // The dip works although the card from the step before is still at the entrance, and it leaves
  // no card behind, which is why the withdrawal that follows has nothing to take.
  EXPECT_EQ(run({{"action", "reader.dip"}, {"card", "mag_only"}}), "");
  EXPECT_EQ(run({{"action", "reader.withdraw"}}), "no card in the reader");

  const std::string dropped = R"({"track2": "5000000000000001=30121010000000000000"})";
  EXPECT_EQ(run({{"action", "reader.dip"}, {"cardJson", dropped}}), "");
  ASSERT_TRUE(reader_sim::ReadState(state, error)) << error;
  EXPECT_FALSE(state.card.has_value());
  // The tracks are counted from zero, so index 1 is track 2. The card itself is gone after the
  // dip, but the data read from it stays in the state.
  EXPECT_EQ(state.captured[1], "5000000000000001=30121010000000000000");

  EXPECT_EQ(run({{"action", "reader.fault"},
                 {"function", "ICCardActivate"},
                 {"options", {"--times", "3", "--negative", "23"}}}),
            "");
  // Unplugging comes between planting the fault and reading the state, so the checks below also
  // show that a planted fault outlasts the reader being unplugged.
  EXPECT_EQ(run({{"action", "reader.plug"}, {"plugged", false}}), "");
  ASSERT_TRUE(reader_sim::ReadState(state, error)) << error;
  EXPECT_FALSE(state.plugged);
  // The count is asserted first because operator[] on a map adds a missing entry, and the lines
  // below would then compare default values rather than report that the fault is absent.
  ASSERT_EQ(state.faults.count("ICCardActivate"), 1u);
  EXPECT_EQ(state.faults["ICCardActivate"].times, 3);
  // The options end up as fields of the fault: "--times", "3" gives times 3, and "--negative",
  // "23" gives the result 9.
  EXPECT_EQ(state.faults["ICCardActivate"].result, 9u);
  EXPECT_EQ(run({{"action", "reader.clearFaults"}}), "");
  ASSERT_TRUE(reader_sim::ReadState(state, error)) << error;
  EXPECT_TRUE(state.faults.empty());

  EXPECT_EQ(run({{"action", "board.door"}, {"open", true}}), "");
  EXPECT_EQ(run({{"action", "board.fkey"}, {"key", "F2"}}), "");
  const json board = json::parse(root.ReadFile("devices/board.json"));
  EXPECT_EQ(board["safeDoorOpen"], true);
  // The page names the key and the file holds its number: F2 is stored as 27. A request that sends
  // the number 27 itself is among the refused ones above.
  EXPECT_EQ(board["functionKeys"], json::array({27}));

  EXPECT_EQ(run({{"action", "screen.input"}, {"name", "RESET"}}), "");
  // The name is stored as a line of its own, so one containing a line break, such as the refused
  // "RESET\nYES", would read as two inputs.
  EXPECT_EQ(root.ReadFile("devices/screen.input"), "RESET\n");
  // Without a simulator the key has nowhere to go, and says so.
  EXPECT_EQ(run({{"action", "terminal.key"}, {"key", "backspace"}}), "the terminal simulator is not running");
}

// A dropped file is checked before the page offers it: a card passes and
// changes nothing, anything else is refused with a reason a person can act on.
TEST(PanelActions, CheckCardNamesWhyAFileIsNotACard) {
  testing_support::TestRoot root;
  // The card's text is already examined while the request is parsed, so a bad file shows up as an
  // error without a run. For a good one, run returns the empty string and the reader stays without
  // a card.
  const PanelAction card =
      ParseAction(json{{"action", "reader.checkCard"}, {"cardJson", R"({"track2": "5000000000000001=3012"})"}}, programs);
  ASSERT_TRUE(card.error.empty()) << card.error;
  EXPECT_EQ(card.run(), "");
  reader_sim::ReaderState state;
  std::string error;
  ASSERT_TRUE(reader_sim::ReadState(state, error)) << error;
  EXPECT_FALSE(state.card.has_value());

  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {R"({"track2": "5000)", "not a card: not JSON: parse error at line 1, column 17: syntax error"},
      {"[1, 2]", "not a card: a card must be a JSON object"},
      {R"({"chip": {"atr": "3G"}})", "not a card: 'atr' is not hexadecimal"},
      {R"({"trak2": "5000000000000001=3012"})", "not a card: unknown key 'trak2'"},
      {R"({"track2": 42})", "not a card: 'track2' must be text or null, not number"},
      {R"({"track2": "5000\u0000"})", "not a card: track 2 holds a NUL or a line break"},
  };
  for (const auto& c : refused) {
    const PanelAction action = ParseAction(json{{"action", "reader.checkCard"}, {"cardJson", c.text}}, programs);
    // rfind with position 0 can only match at the start, so this is a prefix test. The JSON
    // library's message goes on after "syntax error", and that remainder is left open.
    EXPECT_EQ(action.error.rfind(c.error, 0), 0u) << c.text << ": " << action.error;
    EXPECT_FALSE(action.run) << c.text;
  }
}

// Builds a small web folder with one file for each reason to serve or refuse, and calls the route
// on it directly, without a server or a socket.
class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = root.path() / "web";
    std::filesystem::create_directories(folder / "sub");
    root.WriteFile("web/index.html", "<p>panel</p>");
    root.WriteFile("web/app.js", "export {};");
    root.WriteFile("web/sub/style.css", "p{}");
    // It has a served extension, so only the leading dot can be the reason for refusing it.
    // notes.txt is the reverse: a plain name with an extension that has no content type.
    root.WriteFile("web/.hidden.js", "secret");
    root.WriteFile("web/notes.txt", "no type");
    root.WriteFile("outside.js", "outside");
    // The link lies inside the folder and its name ends in .js, so a check of the requested path
    // alone would let it through. What it points to lies outside.
    std::filesystem::create_symlink(root.path() / "outside.js", folder / "link.js");
  }

  // The route gets the path twice, inside the request's target and as `rest`. The target has a
  // slash put in front, so "/app.js" becomes "//app.js" there while `rest` stays as the case wrote
  // it.
  Response Get(const std::string& rest, http::verb method = http::verb::get) {
    Request request{method, "/" + rest, 11};
    ConnectionInfo connection;
    const HttpRoute route = StaticFileRoute(folder);
    return route({request, rest, connection});
  }

  testing_support::TestRoot root;
  std::filesystem::path folder;
};

TEST_F(StaticFilesTest, ServesThePanelFilesAndNothingElse) {
  const struct {
    std::string rest;
    http::status status;
    std::string body;
    std::string type;
  } cases[] = {
      {"", http::status::ok, "<p>panel</p>", "text/html; charset=utf-8"},
      {"/", http::status::ok, "<p>panel</p>", "text/html; charset=utf-8"},
      {"/app.js", http::status::ok, "export {};", "text/javascript; charset=utf-8"},
      {"/sub/style.css", http::status::ok, "p{}", "text/css; charset=utf-8"},
      {"/missing.js", http::status::not_found, "", ""},
      {"/../outside.js", http::status::not_found, "", ""},
      {"/sub/../../outside.js", http::status::not_found, "", ""},
      {"/.hidden.js", http::status::not_found, "", ""},
      {"/link.js", http::status::not_found, "", ""},
      {"/notes.txt", http::status::not_found, "", ""},
      {"/sub/", http::status::not_found, "", ""},
      {"/app.js%00", http::status::not_found, "", ""},
  };
  for (const auto& c : cases) {
    const Response response = Get(c.rest);
    EXPECT_EQ(response.result(), c.status) << c.rest;
    // Refusals are compared by status only, which is why their body and type are left blank in the
    // table.
    if (c.status != http::status::ok) continue;
    EXPECT_EQ(response.body(), c.body) << c.rest;
    EXPECT_EQ(response[http::field::content_type], c.type) << c.rest;
    EXPECT_EQ(response["X-Frame-Options"], "DENY");
  }
  // The same path is served for GET above, so the method alone causes this answer.
  EXPECT_EQ(Get("/app.js", http::verb::post).result(), http::status::method_not_allowed);
}

TEST(ScreenLogView, TheLastScreenWithItsButtonsAndWhatCameAfter) {
  // Two screens, each followed by an event. Everything up to "screen 110" has to be left out,
  // including "input RESET", which belongs to screen 100.
  const std::string log =
      "screen 100\n"
      "  | Master password reset\n"
      "  [F2] RESET  Reset the password\n"
      "input RESET\n"
      "screen 110\n"
      "  | Reset the master password?\n"
      "  | It cannot be undone.\n"
      "  [F2] YES  Yes, reset\n"
      "  [F8] NO  No\n"
      "key F8 -> NO\n";
  const json screen = LastScreen(log);
  EXPECT_EQ(screen["number"], "110");
  EXPECT_EQ(screen["lines"], json::array({"Reset the master password?", "It cannot be undone."}));
  // A button line splits into three parts: "[F2] YES  Yes, reset" gives the key F2, the input YES
  // and, after the two spaces, the label "Yes, reset", which may contain spaces itself.
  EXPECT_EQ(screen["buttons"], json::parse(R"([{"key":"F2","input":"YES","label":"Yes, reset"},
                                                {"key":"F8","input":"NO","label":"No"}])"));
  EXPECT_EQ(screen["events"], json::array({"key F8 -> NO"}));
  EXPECT_TRUE(LastScreen("")["number"].is_null());
  // The line mentions "screen 100" but does not begin with it, so it must not be taken for the
  // start of a screen.
  EXPECT_TRUE(LastScreen("input RESET (not on screen 100)\n")["number"].is_null());
}

TEST(RootWatchSections, FilesThatChangeOnEveryReaderPollWakeNothing) {
  // The reader stand-in appends to its call log and locks its state on every
  // status poll of the service; following them would wake the hub five times
  // a second while the page is idle.
  EXPECT_TRUE(SectionsOf("devices", "reader.calls").none());
  EXPECT_TRUE(SectionsOf("devices", "reader.lock").none());
  EXPECT_TRUE(SectionsOf("winmsg", "next-handle").none());
  // This file lies in the same folder as the two ignored ones, so the choice depends on the file
  // name and not on the folder alone. The section's value serves as its bit position in the set.
  EXPECT_TRUE(SectionsOf("devices", "reader.json").test(static_cast<std::size_t>(Section::Reader)));
  EXPECT_TRUE(SectionsOf("ATM/Trace", "QL_DOD4OR.log").test(static_cast<std::size_t>(Section::Traces)));
  EXPECT_TRUE(SectionsOf("xfs", "CardReader1.sock").test(static_cast<std::size_t>(Section::Services)));
}

TEST(RootWatchSections, EachFileRefreshesItsSectionOnly) {
  const struct {
    const char* folder;
    const char* name;
    Sections expected;
  } cases[] = {
      {"devices", "screen.input", Only(Section::Screen)},
      {"", "reboot.log", Only(Section::Screen)},
      {"winmsg", "MyPinPad", Only(Section::PinPad)},
      {"devices", "terminal.sock", Only(Section::Terminal)},
      {"xfs", ".sock", Sections()},
      {"xfs", "CardReader1.lock", Sections()},
      {"devices", "VELDRIXCE.log", Sections()},
      {"ATM/Trace", "VELDRIXCE.log.1", Sections()},
  };
  // Comparing the whole set also catches a surplus section. The empty sets cover near misses: a
  // socket without a name, a lock beside a socket, a trace's name in the wrong folder and a trace
  // with a suffix after .log.
  for (const auto& c : cases) EXPECT_EQ(SectionsOf(c.folder, c.name), c.expected) << c.folder << "/" << c.name;
  EXPECT_STREQ(SectionName(Section::PinPad), "pinpad");
}

// The follower remembers how far it has read, so each Read reports only what is new since the one
// before. The writes and reads below therefore depend on their order.
TEST(TraceFollowerTest, LastLinesFirstThenOnlyWhatWasAppended) {
  testing_support::TestRoot root;
  std::string text;
  const std::size_t total = TraceFollower::kTraceLines + 20;
  for (std::size_t i = 1; i <= total; ++i) text += "line " + std::to_string(i) + "\n";
  root.WriteFile("ATM/Trace/VELDRIXCE.log", text);
  TraceFollower follower;

  json news = follower.Read();
  ASSERT_TRUE(news.contains("VELDRIXCE.log"));
  EXPECT_EQ(news["VELDRIXCE.log"]["reset"], true);
  ASSERT_EQ(news["VELDRIXCE.log"]["lines"].size(), TraceFollower::kTraceLines);
  EXPECT_EQ(news["VELDRIXCE.log"]["lines"].front(), "line 21");
  EXPECT_EQ(news["VELDRIXCE.log"]["lines"].back(), "line " + std::to_string(total));
  // The other trace does not exist yet: shown empty once, then not again.
  EXPECT_EQ(news["QL_DOD4OR.log"], json::parse(R"({"reset": true, "lines": []})"));
  // With nothing changed, both traces are left out of the answer altogether rather than listed
  // with no lines.
  EXPECT_EQ(follower.Read(), json::object());

  // Appended lines, the last one unfinished: it waits for its end. A byte
  // of ISO-8859-1 arrives as UTF-8.
  root.WriteFile("ATM/Trace/VELDRIXCE.log", text + "next\nGr\xfc\xdf\nhalf");
  news = follower.Read();
  EXPECT_EQ(news["VELDRIXCE.log"], json::parse(R"({"reset": false, "lines": ["next", "Grüß"]})"));
  // The file is written anew with the same beginning, which to the follower looks like an append.
  // "half" was already there at the last read but was held back, so it now arrives once, as "half
  // done".
  root.WriteFile("ATM/Trace/VELDRIXCE.log", text + "next\nGr\xfc\xdf\nhalf done\n");
  EXPECT_EQ(follower.Read()["VELDRIXCE.log"], json::parse(R"({"reset": false, "lines": ["half done"]})"));

  // A file that shrank starts over.
  root.WriteFile("ATM/Trace/VELDRIXCE.log", "new start\n");
  EXPECT_EQ(follower.Read()["VELDRIXCE.log"], json::parse(R"({"reset": true, "lines": ["new start"]})"));
  root.WriteFile("ATM/Trace/QL_DOD4OR.log", "first\n");
  // This trace was reported as empty at the first read. Now that the file exists it comes with
  // reset true, unlike lines appended to a trace already being followed.
  EXPECT_EQ(follower.Read()["QL_DOD4OR.log"], json::parse(R"({"reset": true, "lines": ["first"]})"));
}

// A last line without a line break counts as a line, and a closing line break does not start
// another: two lines of "a\nb\nc" are "b\nc". A count beyond the text returns all of it, and 0
// returns nothing.
TEST(PanelSections, LastLines) {
  const struct {
    std::string text;
    std::size_t count;
    std::string expected;
  } cases[] = {
      {"a\nb\nc\n", 2, "b\nc\n"}, {"a\nb\nc", 2, "b\nc"}, {"a\nb\n", 5, "a\nb\n"}, {"", 3, ""}, {"a\n", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LastLines(c.text, c.count), c.expected) << c.text << " " << c.count;
}

}  // namespace
}  // namespace atmhub::panel
