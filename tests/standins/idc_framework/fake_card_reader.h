#pragma once
// A fake card reader device for driving the card reader framework: records
// the slots the framework calls, answers with scripted results, and waits for
// a card the way a dip reader does (polling the framework's time-out and
// cancel state). Test-only.
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GVIdc30.h"

namespace testing_support {

struct FakeReaderState {
  // Slot results by name ("Accept", "ReadTrack", ...); unlisted slots answer
  // 0, the ones this reader does not support -50.
  std::map<std::string, LONG> results;
  // Results of successive ConnectDevice calls (empty: 0).
  std::deque<LONG> connectResults;
  // Track data by track bit (1, 2, 4): bytes and data status.
  std::map<WORD, std::pair<std::string, WORD>> tracks;
  std::string atr{"\x3B\x6E\x00", 3};
  // Retain bin capacity in the capabilities (0: no retain bin).
  USHORT retainBinCapacity = 0;
  // Accept waits until cardPresent (or time-out / cancel).
  std::atomic<bool> acceptWaitsForCard{false};
  std::atomic<bool> cardPresent{false};
  // Accept reports a card that was dipped faster than one status poll.
  std::atomic<bool> notifyCardInserted{false};

  std::atomic<WORD> fwDevice{WFS_IDC_DEVONLINE};
  std::atomic<WORD> fwMedia{WFS_IDC_MEDIANOTPRESENT};
  std::atomic<WORD> fwChipPower{WFS_IDC_CHIPNOCARD};
  std::atomic<WORD> fwSecurity{WFS_IDC_SECNOTSUPP};
  std::atomic<int> statusCalls{0};
  std::atomic<int> capabilityCalls{0};

  std::atomic<bool> destroyed{false};
  std::thread::id connectThread;
  std::thread::id closeThread;
  std::atomic<bool> slotRunningAtClose{false};

  std::mutex mutex;
  std::vector<std::string> calls;  // command slots in call order, without GetStatus

  void Record(const std::string& call);
  std::vector<std::string> Calls();
  // Waits until `call` was recorded (up to 10 s).
  bool WaitForCall(const std::string& call);
};

class FakeCardReader : public CGVCardReader {
 public:
  explicit FakeCardReader(std::shared_ptr<FakeReaderState> state);
  ~FakeCardReader() override;

  void GetStatus(WFSIDCSTATUS* status) override;
  void GetCapabilities(WFSIDCCAPS* caps) override;
  void ResetBin() override;
  LONG ConnectDevice() override;
  LONG CloseDevice() override;
  LONG ResetDevice() override;
  LONG Accept(WORD trackMask) override;
  LONG ReadTrack(WORD trackMask) override;
  LONG ReadTrackWm() override;
  LONG ReservedA() override { return 0; }
  LONG ReportErrorState() override { return 0; }
  LONG SetupICCard() override;
  LONG GetATRData(BYTE** data, ULONG* length, WORD* status) override;
  LONG GetTrackData(WORD track, BYTE** data, ULONG* length, WORD* status) override;
  LONG GetTrackWmData() override;
  LONG WriteData() override;
  LONG Eject() override;
  LONG Retain() override;
  LONG SetKeyData() override;
  LONG CheckSecurity() override;
  LONG ProcessChipIO(WORD protocol, ULONG length, const BYTE* data, WFSIDCCHIPIO** reply) override;
  LONG ChipPower(WORD* action) override;
  LONG FluxInactive() override;
  LONG ReservedB() override { return 0; }

 private:
  // Records the call and gives the scripted result.
  LONG Slot(const std::string& call, const std::string& name, LONG fallback = 0);

  std::shared_ptr<FakeReaderState> state_;
  std::atomic<int> inSlot_{0};
  WORD lastMedia_ = WFS_IDC_MEDIANOTPRESENT;
};

}  // namespace testing_support
