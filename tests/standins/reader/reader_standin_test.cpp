// The simulated dip reader library, called directly: card handling, status
// characters, faults, the call log and the limits it keeps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cwchar>
#include <filesystem>

#include "DR300_1372.h"
#include "os/guarded_call.h"
#include "reader_test_support.h"
#include "test_root.h"

namespace {

using namespace reader_testing;
using reader_sim::Fault;
using reader_sim::FaultKind;

// The fixture connects the simulated reader on COM1 before each test, and id_ is the handle the
// tests pass on. root_ is a member, so it exists before SetUp connects and outlives the disconnect
// in TearDown.
class ReaderStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LONG baud = 38400;
    ASSERT_EQ(ConnectDevice(L"COM1", &baud, &id_).dwApiRetValue, 0u);
  }
  void TearDown() override { DisconnectAllDevices(); }

  // Status pair of a plain status request ("%02x" of it: position, data status).
  DWORD Status() {
    // The result packs two characters into one byte: 0x31 is position '3' with data status '1'.
    REPLY reply{};
    EXPECT_EQ(UPCAStatus(id_, '0', 0, nullptr, &reply).dwApiRetValue, 0u);
    EXPECT_EQ(reply.resultType, PositiveReply);
    return reply.message.uiStatusCode;
  }

  testing_support::TestRoot root_;
  WORD id_ = 0;
};

// Follows one card by its status byte: 0x31 inside with tracks captured, 0x71 once activation
// latches it, 0x31 again after deactivation, 0x01 when the card is gone but its tracks wait, and
// 0x00 after the fetch. The steps depend on each other in this order.
TEST_F(ReaderStandinTest, ChipCardIsLatchedReadAndCapturedOnTheWayOut) {
  InsertCard(DeliveredCard("chip_and_mag"));
  EXPECT_EQ(Status(), 0x31u);

  REPLY reply{};
  WORD atrLength = 0;
  BYTE atr[1024] = {};
  ASSERT_EQ(ICCardActivate(id_, '0', &atrLength, atr, &reply).dwApiRetValue, 0u);
  EXPECT_EQ(reader_sim::ToHex(atr, atrLength), "3B6800000073C84013009000");
  EXPECT_EQ(reply.message.uiCommandCode, 0x49u);
  EXPECT_EQ(reply.message.uiStatusCode, 0x71u);

  const BYTE readRecord[] = {0x00, 0xB2, 0x01, 0x0C, 0x00};
  WORD answerLength = 0;
  BYTE answer[1024] = {};
  ASSERT_EQ(ICCardTransmit(id_, sizeof(readRecord), readRecord, 1024, &answerLength, answer, &reply).dwApiRetValue, 0u);
  EXPECT_EQ(reader_sim::ToHex(answer, answerLength), "70115A0840000000000000025F24032912319000");
  // No scripted answer matches this command, yet the call itself succeeds: the refusal travels in
  // the two answer bytes, not in the return value.
  const BYTE unknown[] = {0x00, 0xCA, 0x9F, 0x17, 0x00};
  ASSERT_EQ(ICCardTransmit(id_, sizeof(unknown), unknown, 1024, &answerLength, answer, &reply).dwApiRetValue, 0u);
  EXPECT_EQ(reader_sim::ToHex(answer, answerLength), "6D00");

  ASSERT_EQ(ICCardDeactivate(id_, &reply).dwApiRetValue, 0u);
  EXPECT_EQ(reply.message.uiStatusCode, 0x31u);
  WithdrawCard();
  EXPECT_EQ(Status(), 0x01u);

  MAG_DATA mag{};
  mag.dwTrackSelect = 0xFFFFFFFF;
  ASSERT_EQ(GetMagData(id_, &mag, &reply).dwApiRetValue, 0u);
  // The text is cut by dwTrackLength, not by a terminator: 16 digits, the separator and 20 more
  // digits make the 37 characters that the call log test also expects.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mag.track[1].bTrackData), mag.track[1].dwTrackLength),
            "4000000000000002=29121010000000000000");
  EXPECT_EQ(mag.track[0].dwTrackLength, 51u);
  EXPECT_EQ(mag.track[2].dwTrackLength, 0u);
  EXPECT_EQ(reply.message.uiStatusCode, 0x00u) << "fetching leaves nothing to fetch";
}

// Captured tracks outlive the withdrawal until they are fetched, an initialise or hardware reset
// runs with the card gone, or another card takes their place. An initialise with the card still
// inside does not lose them. In each row the status says in advance whether the fetch will find
// anything: 0x01 for tracks, 0x00 for none.
TEST_F(ReaderStandinTest, CapturedTracksBelongToOneInsertion) {
  const std::string track2 = "4000000000000002=29121010000000000000";
  reader_sim::CardData other;
  other.tracks[1] = "5000000000000001=3012";
  REPLY reply{};
  // ASSERT_EQ leaves the enclosing function by a plain return, so these lambdas must return void,
  // and a failure ends the lambda but not the test.
  const auto initialise = [&] { ASSERT_EQ(CRWInitialize(id_, SET_PARAM{'2', '0', 0, '0'}, &reply).dwApiRetValue, 0u); };
  const auto upcaInitialise = [&] { ASSERT_EQ(UPCAInitialize(id_, '2', 0, nullptr, &reply).dwApiRetValue, 0u); };
  const auto hardwareReset = [&] { ASSERT_EQ(CRWHardwareReset(id_, &reply).dwApiRetValue, 0u); };
  struct Case {
    const char* what;
    std::function<void()> afterInsert;  // the card is inside when this starts
    DWORD status;                        // position and data status before the fetch
    std::string fetched;                 // track 2 handed out
  } cases[] = {
      {"withdrawn: left to fetch", [] { WithdrawCard(); }, 0x01, track2},
      {"initialised with the card inside", [&] { initialise(); WithdrawCard(); }, 0x01, track2},
      {"CRWInitialize after it left", [&] { WithdrawCard(); initialise(); }, 0x00, ""},
      {"UPCAInitialize after it left", [&] { WithdrawCard(); upcaInitialise(); }, 0x00, ""},
      {"hardware reset after it left", [&] { WithdrawCard(); hardwareReset(); }, 0x00, ""},
      {"the next card replaces them", [&] { WithdrawCard(); InsertCard(other); WithdrawCard(); }, 0x01,
       "5000000000000001=3012"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each row from an empty reader, or tracks left by the row before could count as this
    // row's.
    ChangeState([](auto& s) { s = reader_sim::DefaultState(); });
    InsertCard(DeliveredCard("chip_and_mag"));
    c.afterInsert();
    EXPECT_EQ(Status(), c.status);
    MAG_DATA mag{};
    ASSERT_EQ(GetMagData(id_, &mag, &reply).dwApiRetValue, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mag.track[1].bTrackData), mag.track[1].dwTrackLength), c.fetched);
  }
}

// Writes the state directly, so positions can be checked without the calls that normally lead to
// them. The high digit is 0 for empty, 1 at the entrance, 3 inside, 7 inside and latched, 4 for a
// closed latch without a card; the low digit is the data status, which only the captured row sets.
TEST_F(ReaderStandinTest, CardPositionCharacters) {
  struct Case {
    const char* what;
    std::function<void(reader_sim::ReaderState&)> setup;
    DWORD status;
  } cases[] = {
      {"empty", [](auto&) {}, 0x00},
      {"at entrance", [](auto& s) { s.card = reader_sim::CardData{}; s.cardAtEntrance = true; }, 0x10},
      {"inside, captured", [](auto& s) { s.card = reader_sim::CardData{}; s.dataStatus = '1'; }, 0x31},
      {"latched", [](auto& s) { s.card = reader_sim::CardData{}; s.latched = true; }, 0x70},
      {"latch closed, no card", [](auto& s) { s.latched = true; }, 0x40},
  };
  for (const auto& c : cases) {
    ChangeState([&](auto& s) { s = reader_sim::DefaultState(); c.setup(s); });
    EXPECT_EQ(Status(), c.status) << c.what;
  }
}

// A latch left closed by a vanished card shows position 4, and each of the three calls must bring
// it back to 0. The rows share one reader state, so a release that fails can also spoil the rows
// after it.
TEST_F(ReaderStandinTest, CardPulledOutWhileLatchedLeavesLatchClosedUntilReleased) {
  struct Release {
    const char* name;
    std::function<RETURN_VALUE(WORD, REPLY*)> call;
  } releases[] = {
      {"CRWInitialize", [](WORD id, REPLY* r) { return CRWInitialize(id, SET_PARAM{'2', '0', 0, '0'}, r); }},
      {"UPCAOpenShutter", [](WORD id, REPLY* r) { return UPCAOpenShutter(id, '0', 0, nullptr, r); }},
      {"ICCardDeactivate", [](WORD id, REPLY* r) { return ICCardDeactivate(id, r); }},
  };
  for (const auto& release : releases) {
    InsertCard(DeliveredCard("chip_mute"));
    REPLY reply{};
    WORD length = 0;
    BYTE atr[1024];
    EXPECT_EQ(ICCardActivate(id_, '0', &length, atr, &reply).dwApiRetValue, 9u) << "a mute chip does not answer";
    EXPECT_EQ(reply.message.uiStatusCode, 0x61u);
    EXPECT_EQ(Status() >> 4, 7u) << "the card is latched all the same";
    WithdrawCard();
    EXPECT_EQ(Status() >> 4, 4u);
    ASSERT_EQ(release.call(id_, &reply).dwApiRetValue, 0u) << release.name;
    EXPECT_EQ(Status() >> 4, 0u) << release.name;
  }
}

// An injected fault sets the return value, internal value and reply independently, so a result of
// 0 can come with a negative reply and 15 with a positive one. What a row leaves out falls back:
// reply type NullReply, status 0x00, and 0x31 and 0x30 as command and parameter code.
TEST_F(ReaderStandinTest, ReplyFaultsAnswerTheNextCallsThenExpire) {
  struct Case {
    const char* what;
    Fault fault;
    DWORD result, internal, type, cm, pm, status;
  } cases[] = {
      {"cannot send", ReplyFault(8, 0, {}, {}, {}, {}, 2), 8, 0, NullReply, 0x31, 0x30, 0x00},
      {"negative with 0", ReplyFault(0, 0, NegativeReply, {}, {}, 0x23), 0, 0, NegativeReply, 0x31, 0x30, 0x23},
      {"incorrect BCC", ReplyFault(0, 0, IncorrectBCC), 0, 0, IncorrectBCC, 0x31, 0x30, 0x00},
      {"positive with 15", ReplyFault(15, 0, PositiveReply), 15, 0, PositiveReply, 0x31, 0x30, 0x00},
      {"11 with 8", ReplyFault(11, 8), 11, 8, NullReply, 0x31, 0x30, 0x00},
      {"cm 33 pm 30", ReplyFault(11, 0, NegativeReply, 0x33, 0x30, 0x10), 11, 0, NegativeReply, 0x33, 0x30, 0x10},
      {"undefined type", ReplyFault(0, 0, 9, 0x40), 0, 0, 9, 0x40, 0x30, 0x00},
  };
  for (const auto& c : cases) {
    InjectFault("UPCAStatus", c.fault);
    for (int call = 0; call < c.fault.times; ++call) {
      REPLY reply{};
      const RETURN_VALUE ret = UPCAStatus(id_, '0', 0, nullptr, &reply);
      EXPECT_EQ(ret.dwApiRetValue, c.result) << c.what;
      EXPECT_EQ(ret.dwInternalFuncRetValue, c.internal) << c.what;
      EXPECT_EQ(static_cast<DWORD>(reply.resultType), c.type) << c.what;
      EXPECT_EQ(reply.message.uiCommandCode, c.cm) << c.what;
      EXPECT_EQ(reply.message.uiParameterCode, c.pm) << c.what;
      EXPECT_EQ(reply.message.uiStatusCode, c.status) << c.what;
    }
    EXPECT_EQ(Status(), 0x00u) << c.what << ": the fault expired";
  }
}

TEST_F(ReaderStandinTest, FaultDataReachesTheReply) {
  Fault f;
  f.data = reader_sim::Bytes{'V', '9'};
  InjectFault("UPCARevision", f);
  REPLY reply{};
  ASSERT_EQ(UPCARevision(id_, '1', 0, nullptr, &reply).dwApiRetValue, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply.message.Data.bDataBody), reply.message.Data.uiSize), "V9");
  ASSERT_EQ(UPCARevision(id_, '1', 0, nullptr, &reply).dwApiRetValue, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply.message.Data.bDataBody), reply.message.Data.uiSize),
            "3898-02A V1.00");
}

// RunGuarded turns the exception or memory fault into a result, which keeps the test process alive
// to check that a plain status call works next.
TEST_F(ReaderStandinTest, ExceptionAndAccessFaultAreRaisedInsideTheCall) {
  for (FaultKind kind : {FaultKind::Exception, FaultKind::AccessFault}) {
    Fault f;
    f.kind = kind;
    InjectFault("UPCAStatus", f);
    REPLY reply{};
    const os::GuardResult guard = os::RunGuarded([&] { UPCAStatus(id_, '0', 0, nullptr, &reply); });
    EXPECT_EQ(guard, kind == FaultKind::Exception ? os::GuardResult::Exception : os::GuardResult::Fault);
    EXPECT_EQ(Status(), 0x00u) << "the library answers normally afterwards";
  }
  // Two passes with one faulting call and one Status() each make four, so a call that never
  // returned is logged too.
  EXPECT_EQ(CallCount("UPCAStatus"), 4);
}

TEST_F(ReaderStandinTest, DelayBlocksThenAnswersNormally) {
  Fault f;
  f.kind = FaultKind::Delay;
  f.delayMs = 150;
  InjectFault("UPCAStatus", f);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Status(), 0x00u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(ReaderStandinTest, CallLogKeepsCardDataOut) {
  InsertCard(DeliveredCard("chip_and_mag"));
  REPLY reply{};
  WORD length = 0;
  BYTE buffer[1024];
  ICCardActivate(id_, '0', &length, buffer, &reply);
  const BYTE verify[] = {0x00, 0x20, 0x00, 0x80, 0x08, 0x24, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(ICCardTransmit(id_, sizeof(verify), verify, 1024, &length, buffer, &reply).dwApiRetValue, 0u);
  ICCardDeactivate(id_, &reply);
  WithdrawCard();
  MAG_DATA mag{};
  GetMagData(id_, &mag, &reply);

  const std::string log = reader_sim::ReadCalls();
  EXPECT_EQ(log.find("4000000000000002"), std::string::npos) << log;
  EXPECT_EQ(log.find("241234"), std::string::npos) << "PIN block must be masked: " << log;
  ASSERT_EQ(CallLines("ICCardTransmit").size(), 1u);
  // The five header bytes 00 20 00 80 08 stay readable; the eight data bytes after them become
  // four asterisks.
  EXPECT_NE(CallLines("ICCardTransmit")[0].find("apdu=0020008008****"), std::string::npos);
  ASSERT_EQ(CallLines("GetMagData").size(), 1u);
  EXPECT_NE(CallLines("GetMagData")[0].find("tracks=51/37/0"), std::string::npos);
}

TEST_F(ReaderStandinTest, ConnectionFailures) {
  LONG baud = 9600;
  WORD id = 0;
  EXPECT_EQ(ConnectDevice(L"COM12", &baud, &id).dwApiRetValue, 0x10u);
  // Lower case and a trailing colon are accepted in the port name. This second connection is
  // closed again, while id_ stays connected for the cable check below.
  EXPECT_EQ(ConnectDevice(L"com2:", &baud, &id).dwApiRetValue, 0u);
  EXPECT_EQ(DisconnectDevice(id).dwApiRetValue, 0u);
  EXPECT_EQ(DisconnectDevice(id).dwApiRetValue, 16u) << "not connected any more";

  REPLY reply{};
  EXPECT_EQ(UPCAStatus(999, '0', 0, nullptr, &reply).dwApiRetValue, 1u) << "unknown device id";
  // With the cable out a known id gives 8, unlike the 1 of an unknown id, and a new connect gives
  // 0x20, unlike the 0x10 of COM12.
  ChangeState([](auto& s) { s.plugged = false; });
  EXPECT_EQ(UPCAStatus(id_, '0', 0, nullptr, &reply).dwApiRetValue, 8u) << "cable out";
  EXPECT_EQ(ConnectDevice(L"COM1", &baud, &id).dwApiRetValue, 0x20u);
}

// A parameter the call does not know gives 16 and data where none is allowed gives 32; a latch
// setting without its data counts as 16. The accepted row stores '1' under 'D', which the read
// after the loop must return.
TEST_F(ReaderStandinTest, UpcaParameterAndDataChecks) {
  const BYTE data[] = {'1'};
  struct Case {
    const char* what;
    std::function<RETURN_VALUE(WORD, REPLY*)> call;
    DWORD result;
  } cases[] = {
      {"status pm 5", [&](WORD id, REPLY* r) { return UPCAStatus(id, '5', 0, nullptr, r); }, 16},
      {"status with data", [&](WORD id, REPLY* r) { return UPCAStatus(id, '0', 1, data, r); }, 32},
      {"revision pm 0", [&](WORD id, REPLY* r) { return UPCARevision(id, '0', 0, nullptr, r); }, 16},
      {"open shutter with data", [&](WORD id, REPLY* r) { return UPCAOpenShutter(id, '0', 1, data, r); }, 32},
      {"warm reset pm 9", [&](WORD id, REPLY* r) { return UPCAIccWarmReset(id, '9', 0, nullptr, r); }, 16},
      {"set latch without data", [&](WORD id, REPLY* r) { return UPCASetLatchMotion(id, 'D', 0, nullptr, r); }, 16},
      {"set latch", [&](WORD id, REPLY* r) { return UPCASetLatchMotion(id, 'D', 1, data, r); }, 0},
  };
  for (const auto& c : cases) {
    REPLY reply{};
    EXPECT_EQ(c.call(id_, &reply).dwApiRetValue, c.result) << c.what;
  }
  REPLY reply{};
  ASSERT_EQ(UPCAReadLatchMotion(id_, 'D', 0, nullptr, &reply).dwApiRetValue, 0u);
  EXPECT_EQ(reply.message.Data.bDataBody[0], '1');
}

// The firmware version is the eight characters before the last dot: ICRW3898-02B.bin gives
// 3898-02B. A shorter stem is taken whole, and for the name without a dot the first eight
// characters are expected. The rows run on one state: the two failing rows expect 3898-02D because
// a refused download must leave the version of the third row in place.
TEST_F(ReaderStandinTest, DownloadTakesTheVersionFromTheFileName) {
  struct Case {
    const char* file;
    const char* content;
    DWORD result;
    const char* firmware;
  } cases[] = {
      {"ICRW3898-02B.bin", "image", 0, "3898-02B"},
      {"v1.bin", "image", 0, "v1"},  // fewer than 8 characters before the last dot
      {"3898-02D_full", "image", 0, "3898-02D"},
      {"ICRW3898-02E.bin", "", 10, "3898-02D"},  // empty file
      {"missing.bin", nullptr, 10, "3898-02D"},
  };
  for (const auto& c : cases) {
    if (c.content != nullptr) root_.WriteFile(std::string("ATM/Firm/") + c.file, c.content);
    REPLY reply{};
    const std::wstring path = L"\\ATM\\Firm\\" + std::wstring(c.file, c.file + std::strlen(c.file));
    EXPECT_EQ(CRWDownload(id_, path.c_str(), &reply).dwApiRetValue, c.result) << c.file;
    EXPECT_EQ(CurrentState().firmware, c.firmware) << c.file;
  }
  REPLY reply{};
  EXPECT_EQ(CRWDownload(id_, L"\\ATM\\..\\..\\etc\\passwd", &reply).dwApiRetValue, 10u) << "path outside the root";
}

TEST_F(ReaderStandinTest, DllInformationVersionIsABoundedWideText) {
  DLL_INFORMATION info;
  // Fills the structure with non-zero bytes, so a terminator can only come from the library.
  // Without one in the first 128 characters wcsnlen returns 128 and the last check fails.
  std::memset(&info, 0xAB, sizeof(info));
  ASSERT_EQ(GetDllInformation(0, &info).dwApiRetValue, 0u);
  const wchar_t* version = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(&info) + 1088);
  const std::size_t length = wcsnlen(version, 128);
  EXPECT_GT(length, 0u);
  EXPECT_LE(length, 127u);
}

// Activation is given no buffer size, so the library itself must stop at 1024 bytes. guard follows
// data directly, and its 0xEE differs from the 0x3B and 0x90 the chip sends, so the first byte
// written too far shows in guard[0].
TEST_F(ReaderStandinTest, ChipAnswersNeverExceed1024Bytes) {
  // A hand-edited state file may hold more than any card file is allowed to.
  reader_sim::CardData card;
  card.chip = reader_sim::ChipData{reader_sim::Bytes(1100, 0x3B), {}, reader_sim::Bytes(1100, 0x90)};
  InsertCard(card);
  struct {
    BYTE data[1024];
    BYTE guard[64];
  } buffer;
  std::memset(&buffer, 0xEE, sizeof(buffer));
  WORD length = 0;
  REPLY reply{};
  ASSERT_EQ(ICCardActivate(id_, '0', &length, buffer.data, &reply).dwApiRetValue, 0u);
  EXPECT_EQ(length, 1024);
  EXPECT_EQ(buffer.guard[0], 0xEE);

  const BYTE select[] = {0x00, 0xA4, 0x04, 0x00, 0x00};
  EXPECT_EQ(ICCardTransmit(id_, sizeof(select), select, 1024, &length, buffer.data, &reply).dwApiRetValue, 0u);
  EXPECT_EQ(length, 1024);
  EXPECT_EQ(ICCardTransmit(id_, sizeof(select), select, 100, &length, buffer.data, &reply).dwApiRetValue, 5u)
      << "answer longer than the caller's capacity";
  EXPECT_EQ(buffer.guard[0], 0xEE);
}

}  // namespace

// A chip without default_response refuses an unscripted command with 6D00; an empty one means it
// stays silent, and the call returns 9 with a negative reply. Activation must succeed in both
// rows, which sets this apart from the mute chip that fails at its reset.
TEST_F(ReaderStandinTest, ChipWithoutScriptedAnswersAnswersWithAStatusWord) {
  const BYTE select[] = {0x00, 0xA4, 0x04, 0x00, 0x00};
  struct Case {
    const char* what;
    const char* card;
    DWORD result;
    std::string answer;  // hexadecimal; or the error code of the negative reply
  } cases[] = {
      {"ATR only", R"({"chip": {"atr": "3B00"}})", 0, "6D00"},
      {"answers its reset, then nothing", R"({"chip": {"atr": "3B00", "default_response": ""}})", 9, "61"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reader_sim::CardData card;
    std::string error;
    ASSERT_TRUE(reader_sim::ParseCardJson(c.card, card, error)) << error;
    ChangeState([](auto& s) { s = reader_sim::DefaultState(); });
    InsertCard(card);
    REPLY reply{};
    WORD length = 0;
    BYTE buffer[1024] = {};
    ASSERT_EQ(ICCardActivate(id_, '0', &length, buffer, &reply).dwApiRetValue, 0u);
    ASSERT_EQ(ICCardTransmit(id_, sizeof(select), select, 1024, &length, buffer, &reply).dwApiRetValue, c.result);
    if (c.result == 0) {
      EXPECT_EQ(reader_sim::ToHex(buffer, length), c.answer);
    } else {
      // Here answer holds two characters, not bytes: '6' and '1' pack to 0x61.
      EXPECT_EQ(reply.message.uiStatusCode, reader_sim::PackStatus(c.answer[0], c.answer[1]));
    }
  }
}

TEST_F(ReaderStandinTest, CallLogRollsOverAndStaysReadable) {
  // A log just short of the limit: the next line passes it.
  const std::string filler = std::string(99, 'x') + "\n";
  // Adds 100-byte lines while the total stays below the limit, which leaves a gap of 1 to 100
  // bytes for the first Status() line to fill.
  std::string old;
  while (old.size() + filler.size() < reader_sim::kCallLogLimit) old += filler;
  root_.WriteFile("devices/reader.calls", old);

  Status();
  // The line that reaches the limit moves out with the old log, so the current log is absent until
  // the next call creates it.
  EXPECT_FALSE(std::filesystem::exists(root_ / "devices/reader.calls")) << "rolled over";
  const std::string older = root_.ReadFile("devices/reader.calls.1");
  EXPECT_GE(older.size(), reader_sim::kCallLogLimit);
  EXPECT_NE(older.find(" UPCAStatus("), std::string::npos) << "the line that filled it is kept";

  Status();
  EXPECT_EQ(CallCount("UPCAStatus"), 2) << "both parts are read, oldest first";
  EXPECT_EQ(reader_sim::ReadCalls().rfind(old, 0), 0u);
  EXPECT_LT(root_.ReadFile("devices/reader.calls").size(), 1000u);

  ASSERT_TRUE(reader_sim::ClearCalls());
  EXPECT_EQ(reader_sim::ReadCalls(), "");
}

// A state file that exists but cannot be opened must not be taken for a missing one, or a later
// write could replace it with defaults. The error has to reach the direct read, the library's
// return value and the call log.
TEST_F(ReaderStandinTest, UnreadableStateIsAnErrorNotAFreshReader) {
  // A link that points at itself: the entry is there but cannot be opened.
  const auto state = root_ / "devices/reader.json";
  // create_symlink fails on an existing name, so the real state file goes first. The relative
  // target resolves in the link's own folder, which makes it a loop.
  std::filesystem::remove(state);
  std::filesystem::create_symlink("reader.json", state);

  reader_sim::ReaderState read;
  std::string error;
  EXPECT_FALSE(reader_sim::ReadState(read, error));
  EXPECT_NE(error.find("reader.json"), std::string::npos) << error;
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;

  REPLY reply{};
  EXPECT_EQ(UPCAStatus(id_, '0', 0, nullptr, &reply).dwApiRetValue, static_cast<DWORD>(DR300_INTERNAL_ERROR));
  EXPECT_NE(CallLines("UPCAStatus").back().find("state unreadable: cannot read"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_symlink(state)) << "the state is not replaced by a fresh one";
}

namespace {

// The state file's text with one JSON member's value replaced.
std::string WithMember(std::string text, const std::string& member, const std::string& from, const std::string& to) {
  // The match is textual, with one space after the colon: "plugged": true becomes "plugged":
  // false. A text without it comes back unchanged, which the caller's ASSERT_NE catches.
  const std::string old = "\"" + member + "\": " + from;
  const std::size_t at = text.find(old);
  if (at == std::string::npos) return text;
  return text.replace(at, old.size(), "\"" + member + "\": " + to);
}

// The steps build on each other: each check of plugged expects the opposite of the one before, so
// a stale copy gives the wrong answer. Keep that alternation when adding another way to write the
// file.
TEST_F(ReaderStandinTest, EveryChangeOfTheStateFileIsSeenAtTheNextRead) {
  // The status poll reads the state file several times a second; a read that
  // finds the file unchanged reuses what it read before. Each way another
  // writer changes the file must still show at the very next read.
  const auto path = root_ / "devices/reader.json";
  std::string error;
  ASSERT_TRUE(reader_sim::UpdateState([](reader_sim::ReaderState& s) { return s.plugged = true; }, error)) << error;
  reader_sim::ReaderState state;
  ASSERT_TRUE(reader_sim::ReadState(state, error)) << error;
  ASSERT_TRUE(state.plugged);
  const std::string plugged = root_.ReadFile("devices/reader.json");
  const std::string unplugged = WithMember(plugged, "plugged", "true", "false");
  ASSERT_NE(plugged, unplugged);

  // A new file renamed over it, as the stand-in and atmctl write it.
  root_.WriteFile("devices/reader.json.new", unplugged);
  std::filesystem::rename(root_ / "devices/reader.json.new", path);
  ASSERT_TRUE(reader_sim::ReadState(state, error)) << error;
  EXPECT_FALSE(state.plugged) << "replaced file";

  // The same file written over in place, longer text.
  root_.WriteFile("devices/reader.json", plugged + "\n");
  ASSERT_TRUE(reader_sim::ReadState(state, error)) << error;
  EXPECT_TRUE(state.plugged) << "file written in place";

  // Removed: a fresh reader, then this process's own write, then another
  // writer's file again.
  std::filesystem::remove(path);
  // A missing file is no error, unlike an unreadable one: the read succeeds with the default
  // state.
  ASSERT_TRUE(reader_sim::ReadState(state, error)) << error;
  EXPECT_EQ(state.ports, reader_sim::DefaultState().ports);
  ASSERT_TRUE(reader_sim::UpdateState([](reader_sim::ReaderState& s) { return s.plugged = true; }, error)) << error;
  // What this process wrote itself may be remembered as well, so a file that replaces it right
  // afterwards must still win.
  root_.WriteFile("devices/reader.json.new", unplugged);
  std::filesystem::rename(root_ / "devices/reader.json.new", path);
  ASSERT_TRUE(reader_sim::ReadState(state, error)) << error;
  EXPECT_FALSE(state.plugged) << "replaced after our own write";
  REPLY reply{};
  EXPECT_EQ(UPCAStatus(id_, '0', 0, nullptr, &reply).dwApiRetValue, static_cast<DWORD>(DR300_CANNOT_SEND_COMMAND_ERROR))
      << "the library call sees the unplugged reader too";
}

}  // namespace
