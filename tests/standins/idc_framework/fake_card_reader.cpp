/*
 * Plays a card reader for the framework: a slot records its call as text and returns the result a
 * test has set for it, or else a fallback. The call list and the set results live in a state
 * object shared with the test thread and are used under its mutex. Accept can be told to wait for
 * a card, which gives tests a running command to time out, cancel or stop.
 */
#include "fake_card_reader.h"

#include <chrono>
#include <cstring>
#include <sstream>

namespace testing_support {

namespace {

std::string Hex(unsigned value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

BYTE* CopyOut(const std::string& bytes) {
  // No data gives a null pointer, not an empty array; otherwise the caller owns the new[] buffer.
  if (bytes.empty()) return nullptr;
  auto* buffer = new BYTE[bytes.size()];
  std::memcpy(buffer, bytes.data(), bytes.size());
  return buffer;
}

// Marks a slot as running while it lives.
struct InSlot {
  explicit InSlot(std::atomic<int>& counter) : counter_(counter) { ++counter_; }
  ~InSlot() { --counter_; }
  std::atomic<int>& counter_;
};

}  // namespace

void FakeReaderState::Record(const std::string& call) {
  std::lock_guard lock(mutex);
  calls.push_back(call);
}

std::vector<std::string> FakeReaderState::Calls() {
  std::lock_guard lock(mutex);
  return calls;
}

bool FakeReaderState::WaitForCall(const std::string& call) {
  // 2000 rounds of 5 ms give the call about ten seconds. The text must match in full, mask
  // included, and the whole call history is searched.
  for (int i = 0; i < 2000; ++i) {
    for (const auto& c : Calls()) {
      if (c == call) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

FakeCardReader::FakeCardReader(std::shared_ptr<FakeReaderState> state)
    : CGVCardReader("fake"), state_(std::move(state)) {}

FakeCardReader::~FakeCardReader() { state_->destroyed = true; }

LONG FakeCardReader::Slot(const std::string& call, const std::string& name, LONG fallback) {
  // Recorded first, because Record locks the same mutex. The call text with its arguments goes
  // into the list; the result is looked up by the bare name, so one entry covers every argument.
  state_->Record(call);
  std::lock_guard lock(state_->mutex);
  const auto it = state_->results.find(name);
  return it == state_->results.end() ? fallback : it->second;
}

void FakeCardReader::GetStatus(WFSIDCSTATUS* status) {
  // Counted apart and not recorded, so repeated status reads do not show up in the call lists
  // tests compare.
  ++state_->statusCalls;
  status->fwDevice = state_->fwDevice;
  status->fwMedia = state_->fwMedia;
  status->fwRetainBin = WFS_IDC_RETAINNOTSUPP;
  status->fwSecurity = state_->fwSecurity;
  status->usCards = 0;
  status->fwChipPower = state_->fwChipPower;
  if (status->fwMedia != lastMedia_) NotifyMediaStatusChanged(status->fwDevice);
  lastMedia_ = status->fwMedia;
}

void FakeCardReader::GetCapabilities(WFSIDCCAPS* caps) {
  ++state_->capabilityCalls;
  state_->Record("GetCapabilities");
  caps->wClass = WFS_SERVICE_CLASS_IDC;
  caps->fwType = WFS_IDC_TYPEDIP;
  caps->fwReadTracks = 7;
  caps->fwWriteTracks = 0;
  caps->fwChipProtocols = WFS_IDC_CHIPT0 | WFS_IDC_CHIPT1;
  caps->usCards = state_->retainBinCapacity;
  caps->fwSecType = 1;
  caps->fwPowerOnOption = 1;
  caps->fwPowerOffOption = 1;
  caps->fwChipPower = WFS_IDC_CHIPPOWERWARM | WFS_IDC_CHIPPOWEROFF;
}

void FakeCardReader::ResetBin() { state_->Record("ResetBin"); }

LONG FakeCardReader::ConnectDevice() {
  state_->Record("ConnectDevice");
  state_->connectThread = std::this_thread::get_id();
  SetExtraValue("ErrorCode", "0000000");
  SetExtraValue("Description", "System OK!!");
  std::lock_guard lock(state_->mutex);
  // Each attempt takes one result off the front; once none are left, connecting succeeds with 0.
  if (state_->connectResults.empty()) return 0;
  const LONG result = state_->connectResults.front();
  state_->connectResults.pop_front();
  return result;
}

LONG FakeCardReader::CloseDevice() {
  state_->closeThread = std::this_thread::get_id();
  state_->slotRunningAtClose = inSlot_ > 0;
  return Slot("CloseDevice", "CloseDevice");
}

LONG FakeCardReader::ResetDevice() { return Slot("ResetDevice", "ResetDevice"); }

LONG FakeCardReader::Accept(WORD trackMask) {
  InSlot running(inSlot_);
  // The result is fetched before the wait, so a test that changes it meanwhile does not affect
  // this call. A time-out or cancel returns its own code instead and skips the notification.
  const LONG result = Slot("Accept(" + Hex(trackMask) + ")", "Accept");
  if (state_->acceptWaitsForCard) {
    while (!state_->cardPresent) {
      if (IsCommandTimedOut()) return -48;
      if (IsCommandCancelled()) return -4;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (state_->notifyCardInserted) NotifyCardInserted();
  return result;
}

LONG FakeCardReader::ReadTrack(WORD trackMask) { return Slot("ReadTrack(" + Hex(trackMask) + ")", "ReadTrack"); }

LONG FakeCardReader::ReadTrackWm() { return Slot("ReadTrackWm", "ReadTrackWm", -50); }

LONG FakeCardReader::SetupICCard() { return Slot("SetupICCard", "SetupICCard"); }

LONG FakeCardReader::GetATRData(BYTE** data, ULONG* length, WORD* status) {
  const LONG result = Slot("GetATRData", "GetATRData");
  *data = CopyOut(state_->atr);
  *length = static_cast<ULONG>(state_->atr.size());
  *status = state_->atr.empty() ? WFS_IDC_DATAMISSING : WFS_IDC_DATAOK;
  return result;
}

LONG FakeCardReader::GetTrackData(WORD track, BYTE** data, ULONG* length, WORD* status) {
  // Slot has released the mutex by the time it returns, so it can be locked again here. A track
  // the test did not set comes back as invalid data with a null buffer.
  const LONG result = Slot("GetTrackData(" + Hex(track) + ")", "GetTrackData");
  std::lock_guard lock(state_->mutex);
  const auto it = state_->tracks.find(track);
  const std::string bytes = it == state_->tracks.end() ? "" : it->second.first;
  *status = it == state_->tracks.end() ? WFS_IDC_DATAINVALID : it->second.second;
  *data = CopyOut(bytes);
  *length = static_cast<ULONG>(bytes.size());
  return result;
}

// Unless a test sets a result, these slots return -50, which the framework tests see as
// unsupportedCommand.
LONG FakeCardReader::GetTrackWmData() { return Slot("GetTrackWmData", "GetTrackWmData", -50); }
LONG FakeCardReader::WriteData() { return Slot("WriteData", "WriteData", -50); }
LONG FakeCardReader::Eject() { return Slot("Eject", "Eject", -50); }
LONG FakeCardReader::Retain() { return Slot("Retain", "Retain", -50); }
LONG FakeCardReader::SetKeyData() { return Slot("SetKeyData", "SetKeyData", -50); }
LONG FakeCardReader::CheckSecurity() { return Slot("CheckSecurity", "CheckSecurity", -50); }
LONG FakeCardReader::FluxInactive() { return Slot("FluxInactive", "FluxInactive", -50); }

LONG FakeCardReader::ProcessChipIO(WORD protocol, ULONG length, const BYTE* data, WFSIDCCHIPIO** reply) {
  // Null data counts as empty, whatever length says. The zero status byte is added as a
  // one-character string because a zero inside a literal would end it.
  const std::string sent(reinterpret_cast<const char*>(data), data ? length : 0);
  const LONG result = Slot("ProcessChipIO(" + Hex(protocol) + "," + std::to_string(length) + ")", "ProcessChipIO");
  // The chip answers with the command reversed and the status word 90 00.
  const std::string answer = std::string(sent.rbegin(), sent.rend()) + "\x90" + std::string(1, '\0');
  *reply = new WFSIDCCHIPIO{protocol, static_cast<ULONG>(answer.size()), CopyOut(answer)};
  return result;
}

LONG FakeCardReader::ChipPower(WORD* action) { return Slot("ChipPower(" + Hex(*action) + ")", "ChipPower"); }

}  // namespace testing_support
