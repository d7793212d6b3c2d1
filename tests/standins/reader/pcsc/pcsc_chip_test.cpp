// The PC/SC chip against a transcript: each test lists the PC/SC calls it
// expects, in order, with what each one answers, and the fake PC/SC table
// checks the calls made against it.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "pcsc_api.h"
#include "pcsc_chip.h"

namespace pcsc_test {
namespace {

struct Step {
  // `flag` is the disposition, initialisation or protocol the call must
  // carry; `protocol` the active protocol connect/reconnect answer; `data`
  // the ATR (status) or answer (transmit); `eventState` what
  // getStatusChange reports; `readers` the NUL-separated names listReaders
  // reports.
  Step(std::string call, LONG result = SCARD_S_SUCCESS, DWORD flag = 0, DWORD protocol = 0,
       std::vector<BYTE> data = {}, DWORD eventState = 0, std::string readers = {})
      : call(std::move(call)), result(result), flag(flag), protocol(protocol), data(std::move(data)),
        eventState(eventState), readers(std::move(readers)) {}
  std::string call;
  LONG result;
  DWORD flag;
  DWORD protocol;
  std::vector<BYTE> data;
  DWORD eventState;
  std::string readers;
};

std::deque<Step> g_script;
std::vector<std::string> g_calls;

Step Next(const std::string& call) {
  g_calls.push_back(call);
  if (g_script.empty()) {
    ADD_FAILURE() << "unexpected call " << call;
    return Step{call, SCARD_F_INTERNAL_ERROR};
  }
  Step step = g_script.front();
  g_script.pop_front();
  EXPECT_EQ(step.call, call);
  return step;
}

LONG FakeEstablish(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
  *context = 7;
  return Next("establish").result;
}
LONG FakeRelease(SCARDCONTEXT) { return Next("release").result; }
LONG FakeList(SCARDCONTEXT, LPCSTR, LPSTR readers, LPDWORD length) {
  Step s = Next("list");
  if (readers != nullptr) std::memcpy(readers, s.readers.data(), std::min<DWORD>(*length, s.readers.size()));
  *length = static_cast<DWORD>(s.readers.size());
  return s.result;
}
LONG FakeStatusChange(SCARDCONTEXT, DWORD timeout, SCARD_READERSTATE* states, DWORD count) {
  Step s = Next("getStatusChange");
  EXPECT_EQ(timeout, 0u);  // a look never waits
  EXPECT_EQ(count, 1u);
  EXPECT_STREQ(states[0].szReader, "Desk Reader 00 00");
  states[0].dwEventState = s.eventState;
  return s.result;
}
LONG FakeConnect(SCARDCONTEXT, LPCSTR reader, DWORD share, DWORD protocols, LPSCARDHANDLE card, LPDWORD active) {
  Step s = Next("connect");
  EXPECT_STREQ(reader, "Desk Reader 00 00");
  EXPECT_EQ(share, static_cast<DWORD>(SCARD_SHARE_EXCLUSIVE));
  EXPECT_EQ(protocols, static_cast<DWORD>(SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1));
  *card = 42;
  *active = s.protocol;
  return s.result;
}
LONG FakeReconnect(SCARDHANDLE card, DWORD share, DWORD, DWORD initialization, LPDWORD active) {
  Step s = Next("reconnect");
  EXPECT_EQ(card, 42u);
  EXPECT_EQ(share, static_cast<DWORD>(SCARD_SHARE_EXCLUSIVE));
  EXPECT_EQ(initialization, s.flag);
  *active = s.protocol;
  return s.result;
}
LONG FakeDisconnect(SCARDHANDLE, DWORD disposition) {
  Step s = Next("disconnect");
  EXPECT_EQ(disposition, s.flag);
  return s.result;
}
LONG FakeStatus(SCARDHANDLE, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE atr, LPDWORD atrLength) {
  Step s = Next("status");
  if (!s.data.empty()) std::memcpy(atr, s.data.data(), s.data.size());
  *atrLength = static_cast<DWORD>(s.data.size());
  return s.result;
}
LONG FakeTransmit(SCARDHANDLE, const SCARD_IO_REQUEST* pci, LPCBYTE, DWORD, SCARD_IO_REQUEST*, LPBYTE answer,
                  LPDWORD length) {
  Step s = Next("transmit");
  EXPECT_EQ(pci->dwProtocol, s.flag);
  if (s.data.size() > *length) return SCARD_E_INSUFFICIENT_BUFFER;
  if (!s.data.empty()) std::memcpy(answer, s.data.data(), s.data.size());
  *length = static_cast<DWORD>(s.data.size());
  return s.result;
}

const reader_pcsc::PcscApi kFake{FakeEstablish, FakeRelease,  FakeList,   FakeStatusChange, FakeConnect,
                                 FakeReconnect, FakeDisconnect, FakeStatus, FakeTransmit};

const std::vector<BYTE> kAtr{0x3B, 0x68, 0x00, 0x00, 0x00, 0x73, 0xC8, 0x40, 0x13, 0x00, 0x90, 0x00};
const std::vector<BYTE> kSelect{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00};

class PcscChipTranscript : public testing::Test {
 protected:
  void SetUp() override {
    g_script.clear();
    g_calls.clear();
  }
  void TearDown() override { EXPECT_TRUE(g_script.empty()) << g_script.size() << " expected calls not made"; }
  void Expect(std::vector<Step> steps) { g_script.insert(g_script.end(), steps.begin(), steps.end()); }
};

TEST_F(PcscChipTranscript, ActivatesExchangesResetsAndPowersOff) {
  reader_pcsc::PcscChip chip(kFake);
  chip.UseReader("Desk Reader 00 00");
  // Cold activation: a new exclusive connection, its ATR read back.
  Expect({{"establish"}, {"connect", SCARD_S_SUCCESS, 0, SCARD_PROTOCOL_T1}, {"status", SCARD_S_SUCCESS, 0, 0, kAtr}});
  std::vector<std::uint8_t> atr;
  ASSERT_EQ(chip.PowerOn(false, atr), SCARD_S_SUCCESS);
  EXPECT_EQ(atr, kAtr);
  EXPECT_TRUE(chip.Connected());

  // One exchange is one transmit, in the protocol the card took; a 61xx
  // answer is handed back as it came.
  Expect({{"transmit", SCARD_S_SUCCESS, SCARD_PROTOCOL_T1, 0, {0x61, 0x1C}}});
  std::vector<std::uint8_t> answer;
  ASSERT_EQ(chip.Transmit(kSelect.data(), kSelect.size(), answer), SCARD_S_SUCCESS);
  EXPECT_EQ(answer, (std::vector<std::uint8_t>{0x61, 0x1C}));

  // Warm reset reconnects resetting the card; a second cold one unpowers it.
  Expect({{"reconnect", SCARD_S_SUCCESS, SCARD_RESET_CARD, SCARD_PROTOCOL_T0}, {"status", SCARD_S_SUCCESS, 0, 0, kAtr}});
  ASSERT_EQ(chip.PowerOn(true, atr), SCARD_S_SUCCESS);
  Expect({{"transmit", SCARD_S_SUCCESS, SCARD_PROTOCOL_T0, 0, {0x90, 0x00}}});
  ASSERT_EQ(chip.Transmit(kSelect.data(), kSelect.size(), answer), SCARD_S_SUCCESS);
  Expect({{"reconnect", SCARD_S_SUCCESS, SCARD_UNPOWER_CARD, SCARD_PROTOCOL_T0}, {"status", SCARD_S_SUCCESS, 0, 0, kAtr}});
  ASSERT_EQ(chip.PowerOn(false, atr), SCARD_S_SUCCESS);

  // Power off leaves the card unpowered; an exchange then reaches no card.
  Expect({{"disconnect", SCARD_S_SUCCESS, SCARD_UNPOWER_CARD}});
  EXPECT_EQ(chip.PowerOff(), SCARD_S_SUCCESS);
  EXPECT_FALSE(chip.Connected());
  EXPECT_EQ(chip.Transmit(kSelect.data(), kSelect.size(), answer), SCARD_W_UNPOWERED_CARD);
  EXPECT_EQ(chip.PowerOff(), SCARD_S_SUCCESS);
  Expect({{"release"}});
}

TEST_F(PcscChipTranscript, ACardTakenOutMidExchangeIsLetGo) {
  reader_pcsc::PcscChip chip(kFake);
  chip.UseReader("Desk Reader 00 00");
  Expect({{"establish"}, {"connect", SCARD_S_SUCCESS, 0, SCARD_PROTOCOL_T0}, {"status", SCARD_S_SUCCESS, 0, 0, kAtr}});
  std::vector<std::uint8_t> atr;
  ASSERT_EQ(chip.PowerOn(false, atr), SCARD_S_SUCCESS);

  Expect({{"transmit", SCARD_W_REMOVED_CARD, SCARD_PROTOCOL_T0}, {"disconnect", SCARD_S_SUCCESS, SCARD_LEAVE_CARD}});
  std::vector<std::uint8_t> answer;
  EXPECT_EQ(chip.Transmit(kSelect.data(), kSelect.size(), answer), SCARD_W_REMOVED_CARD);
  EXPECT_TRUE(answer.empty());
  EXPECT_FALSE(chip.Connected());

  // A driver that lost the card may report success without an answer: that
  // is no answer.
  Expect({{"connect", SCARD_S_SUCCESS, 0, SCARD_PROTOCOL_T0}, {"status", SCARD_S_SUCCESS, 0, 0, kAtr}});
  ASSERT_EQ(chip.PowerOn(false, atr), SCARD_S_SUCCESS);
  Expect({{"transmit", SCARD_S_SUCCESS, SCARD_PROTOCOL_T0, 0, {}}});
  EXPECT_EQ(chip.Transmit(kSelect.data(), kSelect.size(), answer), SCARD_E_NOT_TRANSACTED);
  EXPECT_TRUE(answer.empty());
  Expect({{"disconnect", SCARD_S_SUCCESS, SCARD_UNPOWER_CARD}});
  EXPECT_EQ(chip.PowerOff(), SCARD_S_SUCCESS);

  // The next card is a new connection on the same context.
  Expect({{"connect", SCARD_S_SUCCESS, 0, SCARD_PROTOCOL_T0}, {"status", SCARD_S_SUCCESS, 0, 0, kAtr}});
  ASSERT_EQ(chip.PowerOn(false, atr), SCARD_S_SUCCESS);
  Expect({{"disconnect", SCARD_S_SUCCESS, SCARD_UNPOWER_CARD}, {"release"}});
}

TEST_F(PcscChipTranscript, LooksAtTheFirstReaderAndSurvivesARestartedService) {
  reader_pcsc::PcscChip chip(kFake);
  const std::string readers = std::string("Desk Reader 00 00") + '\0' + "Other 00 00" + '\0' + '\0';
  Expect({{"establish"},
          {"list", SCARD_S_SUCCESS, 0, 0, {}, 0, readers},
          {"list", SCARD_S_SUCCESS, 0, 0, {}, 0, readers},
          {"getStatusChange", SCARD_S_SUCCESS, 0, 0, {}, SCARD_STATE_PRESENT | SCARD_STATE_EXCLUSIVE}});
  reader_pcsc::ReaderLook look;
  ASSERT_EQ(chip.Look(look), SCARD_S_SUCCESS);
  EXPECT_EQ(look.reader, "Desk Reader 00 00");
  EXPECT_TRUE(look.cardPresent);
  EXPECT_TRUE(look.heldElsewhere);

  // pcscd went away: the context is dropped ...
  chip.UseReader("Desk Reader 00 00");
  Expect({{"getStatusChange", SCARD_E_NO_SERVICE}, {"release"}});
  EXPECT_EQ(chip.Look(look), SCARD_E_NO_SERVICE);
  Expect({{"establish", SCARD_E_NO_SERVICE}});
  EXPECT_EQ(chip.Look(look), SCARD_E_NO_SERVICE);
  // ... and a new one is made once it is back.
  Expect({{"establish"}, {"getStatusChange", SCARD_S_SUCCESS, 0, 0, {}, SCARD_STATE_EMPTY}});
  ASSERT_EQ(chip.Look(look), SCARD_S_SUCCESS);
  EXPECT_FALSE(look.cardPresent);

  // An unplugged reader is a failure of its own.
  Expect({{"getStatusChange", SCARD_S_SUCCESS, 0, 0, {}, SCARD_STATE_UNAVAILABLE}});
  EXPECT_EQ(chip.Look(look), SCARD_E_READER_UNAVAILABLE);
  Expect({{"release"}});
}

}  // namespace
}  // namespace pcsc_test
