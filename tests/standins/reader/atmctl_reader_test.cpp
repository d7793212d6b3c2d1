// atmctl reader: what each command does to the simulated reader, and its
// answers to bad input.
#include <gtest/gtest.h>

#include "DR300_1372.h"
#include "reader_test_support.h"
#include "child_process.h"
#include "test_root.h"

namespace {

using namespace reader_testing;
using reader_sim::FaultKind;

// Each test runs atmctl as a child process and then reads the stored reader state with
// CurrentState, so a change counts only once it has outlived the command that made it. gtest
// builds a new fixture for each test, and with it a new root_.
class AtmctlReaderTest : public ::testing::Test {
 protected:
  // Takes the arguments by value because it puts "reader" in front of them: {"withdraw"} runs
  // `atmctl reader withdraw`.
  testing_support::RunResult Atmctl(std::vector<std::string> args) {
    args.insert(args.begin(), "reader");
    return testing_support::RunProgram(testing_support::BinPath("atmctl"), args);
  }
  int Exit(std::vector<std::string> args) { return Atmctl(std::move(args)).exitCode; }
  // Gives --card a path to a file; a bare name such as chip_and_mgm below is instead looked up by
  // atmctl among its own cards.
  std::string Card(const std::string& name) const {
    return std::string(ATM_SOURCE_DIR) + "/config/cards/" + name + ".json";
  }

  testing_support::TestRoot root_;
};

TEST_F(AtmctlReaderTest, InsertWithdrawDipAndUnplug) {
  // The steps of this test build on each other, so their order matters: the refused insert below
  // needs the card put in here.
  ASSERT_EQ(Exit({"insert", "--card", Card("mag_only"), "--track3", "0123"}), 0);
  auto s = CurrentState();
  EXPECT_EQ(reader_sim::CardPosition(s), '3');
  EXPECT_EQ(s.dataStatus, '1');
  // captured counts from 0, so index 2 is track 3.
  EXPECT_EQ(s.captured[2], "0123") << "an option overrides the card file";
  // Exit code 1 stands for a well-formed command that the reader's present state refuses;
  // malformed input gives 2, as the usage tests below check.
  EXPECT_EQ(Exit({"insert", "--card", Card("mag_only")}), 1) << "slot occupied";
  ASSERT_EQ(Exit({"withdraw"}), 0);
  EXPECT_EQ(Exit({"withdraw"}), 1) << "no card";

  // A dip puts the card in and takes it out in one command, so the position is back at '0' at once
  // while the captured tracks stay.
  ASSERT_EQ(Exit({"dip", "--track2", "4000000000000002=2912", "--atr", "3B00"}), 0);
  s = CurrentState();
  EXPECT_EQ(reader_sim::CardPosition(s), '0');
  EXPECT_EQ(s.dataStatus, '1') << "a dipped card leaves its tracks to fetch";
  EXPECT_EQ(s.captured[1], "4000000000000002=2912");

  // No track is given here, so captured[1] must go from the dipped "4000000000000002=2912" to
  // empty. Without that, the old card's data would pass for the new card's.
  ASSERT_EQ(Exit({"insert", "--atr", "3B00"}), 0);
  s = CurrentState();
  // ASSERT rather than EXPECT, because the next line dereferences both the card and its chip.
  ASSERT_TRUE(s.card && s.card->chip);
  EXPECT_EQ(reader_sim::ToHex(s.card->chip->defaultResponse), "6D00") << "an ATR-only chip still answers";
  EXPECT_EQ(s.dataStatus, '1');
  EXPECT_FALSE(s.captured[1]) << "the new card's (empty) stripe replaces the dipped card's tracks";
  ASSERT_EQ(Exit({"withdraw"}), 0);

  // With --entrance the card stops at position '1'. A plain insert then moves it on to '3' instead
  // of failing as it does on an occupied slot.
  ASSERT_EQ(Exit({"insert", "--entrance", "--card", Card("chip_and_mag")}), 0);
  EXPECT_EQ(reader_sim::CardPosition(CurrentState()), '1');
  ASSERT_EQ(Exit({"insert"}), 0) << "pushes the waiting card in";
  s = CurrentState();
  EXPECT_EQ(reader_sim::CardPosition(s), '3');
  // The second insert named no card, so a chip found here shows that the waiting card was moved in
  // and not replaced by an empty one.
  ASSERT_TRUE(s.card && s.card->chip);

  ASSERT_EQ(Exit({"unplug"}), 0);
  EXPECT_FALSE(CurrentState().plugged);
  ASSERT_EQ(Exit({"plug"}), 0);
  ASSERT_EQ(Exit({"firmware", "3898-02B V2.00"}), 0);
  EXPECT_EQ(CurrentState().firmware, "3898-02B V2.00");
  const auto status = Atmctl({"status"});
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_NE(status.out.find("firmware: 3898-02B V2.00"), std::string::npos) << status.out;
  // The number is searched for without separator or date, so it would be found in the format of
  // either track.
  EXPECT_EQ(status.out.find("4000000000000002"), std::string::npos) << "status shows track lengths only";
}

TEST_F(AtmctlReaderTest, EachFaultKindIsStored) {
  // Faults are stored by function name; the seven commands name seven different functions, which
  // gives the seven entries counted below.
  ASSERT_EQ(Exit({"fault", "UPCAStatus", "--times", "4", "--result", "8"}), 0);
  // --negative is a short form that fills three fields: result 9, reply type NegativeReply and the
  // status, with "23" read as hexadecimal 0x23.
  ASSERT_EQ(Exit({"fault", "ICCardActivate", "--negative", "23"}), 0);
  // The reply bytes are hexadecimal with or without the prefix: "0x36" gives 0x36 and "30" gives
  // 0x30. The data "0102" becomes the two bytes 1 and 2.
  ASSERT_EQ(Exit({"fault", "GetMagData", "--reply", "IncorrectBCC", "--cm", "0x36", "--pm", "30", "--status", "71",
                  "--data", "0102"}),
            0);
  ASSERT_EQ(Exit({"fault", "UPCARevision", "--exception"}), 0);
  ASSERT_EQ(Exit({"fault", "UPCAOpenShutter", "--access-fault"}), 0);
  // Unlike the reply bytes, the delay is decimal: "250" is stored as 250 ms.
  ASSERT_EQ(Exit({"fault", "CRWInitialize", "--delay", "250"}), 0);
  ASSERT_EQ(Exit({"fault", "ConnectDevice", "--result", "0x20", "--internal", "3"}), 0);

  const auto s = CurrentState();
  // Stops the test if a fault is absent, before the at() calls below would throw on the absent
  // name.
  ASSERT_EQ(s.faults.size(), 7u);
  EXPECT_EQ(s.faults.at("UPCAStatus").times, 4);
  EXPECT_EQ(s.faults.at("UPCAStatus").result, 8u);
  const auto& negative = s.faults.at("ICCardActivate");
  EXPECT_EQ(negative.result, 9u);
  EXPECT_EQ(negative.replyType, std::optional<DWORD>(NegativeReply));
  EXPECT_EQ(negative.status, std::optional<DWORD>(0x23));
  const auto& bcc = s.faults.at("GetMagData");
  EXPECT_EQ(bcc.replyType, std::optional<DWORD>(IncorrectBCC));
  EXPECT_EQ(bcc.cm, std::optional<DWORD>(0x36));
  EXPECT_EQ(bcc.pm, std::optional<DWORD>(0x30));
  EXPECT_EQ(bcc.status, std::optional<DWORD>(0x71));
  EXPECT_EQ(bcc.data, std::optional<reader_sim::Bytes>(reader_sim::Bytes{1, 2}));
  EXPECT_EQ(s.faults.at("UPCARevision").kind, FaultKind::Exception);
  EXPECT_EQ(s.faults.at("UPCAOpenShutter").kind, FaultKind::AccessFault);
  EXPECT_EQ(s.faults.at("CRWInitialize").kind, FaultKind::Delay);
  EXPECT_EQ(s.faults.at("CRWInitialize").delayMs, 250u);
  EXPECT_EQ(s.faults.at("ConnectDevice").result, 0x20u);
  EXPECT_EQ(s.faults.at("ConnectDevice").internal, 3u);

  ASSERT_EQ(Exit({"faults", "clear"}), 0);
  EXPECT_TRUE(CurrentState().faults.empty());
}

TEST_F(AtmctlReaderTest, CallsShowsAndClearsTheLog) {
  LONG baud = 9600;
  WORD id = 0;
  // The library is called in the test process itself, while atmctl reads the log from another
  // process, so this also shows that the log is shared between them. ConnectDevice fills in id,
  // which the later calls need.
  ASSERT_EQ(ConnectDevice(L"COM1", &baud, &id).dwApiRetValue, 0u);
  REPLY reply{};
  UPCAStatus(id, '0', 0, nullptr, &reply);
  DisconnectDevice(id);
  const auto calls = Atmctl({"calls"});
  EXPECT_EQ(calls.exitCode, 0);
  EXPECT_NE(calls.out.find("ConnectDevice(port=COM1, parameter=9600) -> 0/0"), std::string::npos) << calls.out;
  // The argument '0' is logged as its character code, 0x30; the reply's bytes are logged in
  // hexadecimal without a prefix.
  EXPECT_NE(calls.out.find("UPCAStatus(id=1, pm=0x30, size=0) -> 0/0 Positive cm=31 pm=30 st=00"),
            std::string::npos)
      << calls.out;
  ASSERT_EQ(Exit({"calls", "--clear"}), 0);
  // Empty output also shows that atmctl's own `calls` commands add nothing to the log.
  EXPECT_EQ(Atmctl({"calls"}).out, "");
}

TEST_F(AtmctlReaderTest, BadInputIsAUsageError) {
  // Among the cases are a fault without a kind, one with two kinds, a count of zero, a number with
  // trailing text, an ATR with an odd number of digits and a track that is too long.
  const std::vector<std::vector<std::string>> cases = {
      {"shake"},
      {"fault", "NoSuchFunction", "--exception"},
      {"fault", "UPCAStatus"},
      {"fault", "UPCAStatus", "--times", "0", "--result", "8"},
      {"fault", "UPCAStatus", "--negative", "2x"},
      {"fault", "UPCAStatus", "--result", "8", "--exception"},
      {"fault", "UPCAStatus", "--reply", "Sideways"},
      {"insert", "--atr", "3B0"},
      {"insert", "--track1", std::string(129, '1')},
      {"insert", "--card", "/nonexistent/card.json"},
      {"calls", "--all"},
  };
  for (const auto& args : cases) {
    const auto r = Atmctl(args);
    EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args);
    EXPECT_NE(r.err.find("atmctl: "), std::string::npos) << testing::PrintToString(args);
  }
  EXPECT_EQ(Exit({"--help"}), 0);
}

// A card file or a track option that does not hold what a card holds is
// refused with the key or the track named, never taken for a card without
// that data; a card name that is nowhere says where atmctl looked.
TEST_F(AtmctlReaderTest, CardsThatAreNotCardsAreNamed) {
  const struct {
    const char* what;
    std::string file;  // the card file's text; empty: none
    std::vector<std::string> options;
    std::string error;
  } cases[] = {
      {"misspelt key", R"({"trak2": "4000000000000002=2912"})", {}, "unknown key 'trak2' (a card has "},
      {"number track", R"({"track2": 42})", {}, "'track2' must be text or null, not number"},
      {"chip not an object", R"({"chip": "3B00"})", {}, "'chip' must be an object or null, not string"},
      {"misspelt chip key", R"({"chip": {"atr": "3B00", "default": "6D00"}})", {}, "unknown key 'chip.default'"},
      {"answer of the wrong type", R"({"chip": {"responses": [{"command": "00A4", "response": 9000}]}})", {},
       "'chip.responses[0].response' must be text, not number"},
      {"NUL in a track", "{\"track1\": \"B4000\\u00002\"}", {}, "track 1 holds a NUL or a line break"},
      {"line break in a track", R"({"track3": "0123\n4567"})", {}, "track 3 holds a NUL or a line break"},
      {"line break in a track option", "", {"--track2", "4000\r\n"}, "track 2 holds a NUL or a line break"},
      {"no such card", "", {"--card", "chip_and_mgm"}, "no card 'chip_and_mgm' in "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"insert"};
    // Rows without a file get no --card here, so their options alone must cause the refusal.
    if (!c.file.empty()) {
      root_.WriteFile("card.json", c.file);
      args.insert(args.end(), {"--card", (root_ / "card.json").string()});
    }
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = Atmctl(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  const auto missing = Atmctl({"insert", "--card", "chip_and_mgm"});
  // The names must appear in just this sequence; the open parenthesis leaves room for more after
  // mag_only, but a new card listed between these breaks the match.
  EXPECT_NE(missing.err.find("config/cards (cards there: chip_and_mag, chip_mute, mag_only"), std::string::npos)
      << missing.err;
  // One look at the end covers all the refused inserts, since no withdraw runs between them and a
  // card let in by any would still be there.
  reader_sim::ReaderState state;
  std::string error;
  ASSERT_TRUE(reader_sim::ReadState(state, error)) << error;
  EXPECT_FALSE(state.card.has_value()) << "a refused card went in";
}

}  // namespace
