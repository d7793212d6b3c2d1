#include "read_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CQLSimulator4TTUDev.h"
#include "GVTtu30.h"
#include "TtuSimulatorProtocol.h"
#include "device_errors.h"
#include "device_globals.h"
#include "os/clock.h"
#include "os/text.h"
#include "relaxed.h"
#include "sim_input_part.h"
#include "simulator_messages.h"

namespace {

constexpr const char* kRead = "CTTU_SP::Read()";
constexpr DWORD kKeyPollMs = 10;
constexpr WORD kEnterKey = 1;
constexpr WORD kCancelKey = 2;
// Room for "ReturnData = " and the longest input.
constexpr std::size_t kTraceBytes = 1100;

std::wstring Wide(const std::string& text) { return os::AnsiToWide(text); }

}  // namespace

ReadSession::ReadSession(CQLSimulator4TTUDev& device, const ReadRequest& request)
    : device_(device),
      request_(request),
      fieldImage_(request.numOfChars + 1u, ' '),
      echoKind_(request.echoMode == 1               ? ttu_sim::kEchoInvisible
                : request.echoAttributes == WFS_TTU_TEXTFLASH ? ttu_sim::kEchoFlashing
                                                              : ttu_sim::kEchoText) {
  if (request.cursor) fieldImage_[0] = '_';
}

LONG ReadSession::Run() {
  device_.TraceNormal(0, kRead, "Start");
  if (const LONG refused = CheckRequest(); refused != WFS_SUCCESS) {
    // Nothing was sent: no stop messages, and the status stays as it was.
    device_.TraceError(kRead, "Failed");
    return refused;
  }
  Start();
  WaitForKeys();
  Finish();
  if (result_ == WFS_SUCCESS) {
    device_.TraceNormal(2, kRead, "End");
  } else {
    device_.TraceError(kRead, "Failed");
  }
  // After the read's own status is written: from here on the re-open thread
  // owns the status, and a simulator already back stays online.
  if (result_ == WFS_ERR_SOFTWARE_ERROR) device_.CheckSimulatorLost();
  return result_;
}

LONG ReadSession::CheckRequest() const {
  if (request_.activeKeys == nullptr) {
    device_.TraceError(kRead, "No Active Keys");
    return WFS_ERR_TTU_NOACTIVEKEYS;
  }
  if (const LONG refused = device_.CheckConnectionAndPoint(kRead, request_.x, request_.y); refused != WFS_SUCCESS) {
    return refused;
  }
  if (std::int64_t{request_.numOfChars} > std::int64_t{device_.m_dwMaxColumn} - 1) {
    device_.TraceError(kRead, "Invalid Number of Characters");
    return WFS_ERR_INVALID_DATA;
  }
  return WFS_SUCCESS;
}

void ReadSession::Start() {
  if (request_.cursor && !Invisible()) {
    device_.m_pWriter->PutText(device_.SharedView(), request_.x, request_.y, 0, L"_", 1);
    if (!Sent(SendTimed(g_hSimulatorWnd, WM_SIM_WRITE), "SendMessageTimeout(Cursor Display) Failed")) return;
  }
  if (device_.m_dwUsePin != 0 &&
      !Sent(SendTimed(g_hPinPadWnd, WM_SIM_READ_START), "SendMessageTimeout(Read Start to Pin) Failed")) {
    return;
  }
  Put(device_.m_bReading, 1);
  // An active key outside the key list does not stop the read; the key mode
  // is what the check found up to that key.
  if (device_.CheckActiveKeys(request_.activeKeys, g_KeyDetail.lpszKeys) == WFS_SUCCESS) {
    char text[64];
    std::snprintf(text, sizeof(text), "(Read Function : nKeys=%d, bKeyAttr=%d)", device_.m_byKeyMode,
                  static_cast<int>(echoKind_));
    Trace(2, text);
  }
  if (!Sent(SendTimed(g_hSimulatorWnd, WM_SIM_READ_START, device_.m_byKeyMode, echoKind_),
            "SendMessageTimeout(Read Start to UI) Failed")) {
    return;
  }
  device_.m_pTool->RegWriteString(0, "ReadData", kSettingsKey, "");
}

void ReadSession::WaitForKeys() {
  while (!ended_) {
    os::Pause(kKeyPollMs);
    if (IsCommandTimedOut() != 0) return Interrupt("Read Command is Interrupted because of Time Out!", WFS_ERR_TIMEOUT);
    if (IsCommandCancelled() != 0) return Interrupt("Read Command is Interrupted because of Cancel!", WFS_ERR_CANCELED);
    // Taken and cleared in one step before the codes are read (acquire: the
    // count read after it is at least the one the window procedure was told
    // of); a key stored after the last look at the count raises the flag
    // again with its own message.
    if (device_.m_bKeyArrived.exchange(0, std::memory_order_acquire) == 0) continue;
    HandleNewKeys();
  }
}

void ReadSession::HandleNewKeys() {
  // Keys typed in a burst may all be in the block before their first message
  // is seen: every code after the handled ones is taken, in order, once.
  void* view = device_.SharedView();
  // A part emptied by someone else (a simulator started afresh) fills again
  // from the front.
  if (sim_input::Count(view) < handledKeys_) handledKeys_ = 0;
  while (!ended_ && handledKeys_ < sim_input::Count(view)) {
    HandleKey(sim_input::KeyAt(view, handledKeys_++));
    if (!ended_ && request_.autoEnd && input_.size() >= request_.numOfChars) End(WFS_SUCCESS);
  }
}

void ReadSession::Interrupt(const char* reason, LONG result) {
  device_.TraceError(kRead, reason);
  device_.m_pWriter->PutClearAll(device_.SharedView(), device_.m_dwMaxColumn, device_.m_dwMaxRow);
  if (!Sent(SendTimed(g_hSimulatorWnd, WM_SIM_CLEAR_ALL), "SendMessageTimeout(CancelRead Method, ClearAll) Failed")) {
    return;
  }
  if (!PostStopAndLeave("SendMessageTimeout(Read Stop to Pin #1) Failed",
                        "SendMessageTimeout(Read Stop to UI #1) Failed")) {
    return;
  }
  End(result);
}

bool ReadSession::PostStopAndLeave(const char* pinFailureText, const char* uiFailureText) {
  if (device_.m_dwUsePin != 0 && !Sent(PostTo(g_hPinPadWnd, WM_SIM_READ_STOP), pinFailureText)) return false;
  if (!Sent(PostTo(g_hSimulatorWnd, WM_SIM_READ_STOP), uiFailureText)) return false;
  Put(device_.m_bReading, 0);
  Put(device_.m_bKeyArrived, 0);
  sim_input::Zero(device_.SharedView());
  return true;
}

void ReadSession::HandleKey(std::uint8_t code) {
  if (ttu_sim::IsPrintableKey(code)) return OnPrintable(static_cast<char>(code));
  switch (code) {
    case ttu_sim::kKeyClear:
      return OnClear();
    case ttu_sim::kKeyCancel:
      return OnCancel();
    case ttu_sim::kKeyEnter:
      return OnEnter();
    default:
      return;  // not a key of the terminal, or a zeroed code: skipped
  }
}

void ReadSession::OnPrintable(char key) {
  const char text[2] = {key, '\0'};
  if (device_.CheckActiveKeys(text, request_.activeKeys) != WFS_SUCCESS) {
    // A key that is not active erases the last accepted character.
    if (input_.empty()) return;
    return EraseLast(true, "Not Support Pressed");
  }
  char line[64];
  std::snprintf(line, sizeof(line), "'%d' Success npressedkeycount.", static_cast<int>(input_.size()));
  Trace(0, line);
  std::snprintf(line, sizeof(line), "'%c' Key Pressed.", Shown(text)[0]);
  Trace(0, line);
  NotifyKeyPressed(key, 0, 0);
  // A full field reports the key but keeps it out.
  if (input_.size() < request_.numOfChars) EchoAndStore(key);
}

void ReadSession::EchoAndStore(char key) {
  const LONG position = request_.x + static_cast<LONG>(input_.size());
  if (request_.echoMode == 0 || request_.echoMode == 2) {
    const bool password = request_.echoMode == 2;
    const wchar_t shown[2] = {password ? L'*' : static_cast<wchar_t>(static_cast<unsigned char>(key)), L'\0'};
    void* view = device_.SharedView();
    device_.m_pWriter->PutText(view, position, request_.y, request_.echoAttributes & 0xFF, shown, 1);
    // The cursor moves on unless this was the field's last place.
    if (request_.cursor && static_cast<std::int64_t>(input_.size()) < std::int64_t{request_.numOfChars} - 1) {
      if (!Sent(SendTimed(g_hSimulatorWnd, WM_SIM_WRITE), password ? "SendMessageTimeout(abPswdText[0]) Failed"
                                                                   : "SendMessageTimeout(abEchoText[0]) Failed")) {
        return;
      }
      device_.m_pWriter->PutText(view, position + 1, request_.y, 0, L"_", 1);
      if (!Sent(ShowRecord(WM_SIM_WRITE), password ? "SendMessageTimeout(abPswdText[1]) Failed"
                                                   : "SendMessageTimeout(abEchoText[1]) Failed")) {
        return;
      }
    } else if (!Sent(ShowRecord(WM_SIM_WRITE),
                     password ? "SendMessageTimeout(abPswdText) Failed" : "SendMessageTimeout(abEchoText) Failed")) {
      return;
    }
  }
  input_.push_back(key);
}

void ReadSession::EraseLast(bool overflowTrace, const char* doneText) {
  input_.pop_back();
  if (overflowTrace) {
    char line[64];
    std::snprintf(line, sizeof(line), "'%d' 1 over npressedkeycount.", static_cast<int>(input_.size()));
    Trace(0, line);
  }
  if (!Invisible()) {
    const LONG position = request_.x + static_cast<LONG>(input_.size());
    bool sent;
    if (request_.cursor) {
      device_.m_pWriter->PutText(device_.SharedView(), position, request_.y, 0, Wide(fieldImage_.substr(0, 2)).c_str(),
                                 2);
      sent = SendTimed(g_hSimulatorWnd, WM_SIM_WRITE);
    } else {
      device_.m_pWriter->PutClearArea(device_.SharedView(), position, request_.y, 1, 1);
      sent = SendTimed(g_hSimulatorWnd, WM_SIM_CLEAR_AREA);
    }
    if (!Sent(sent, "SendMessageTimeout(Clear Press - Backspace Mode) Failed")) return;
  }
  handledKeys_ = sim_input::TrimAfterErase(device_.SharedView(), handledKeys_);
  Trace(1, doneText);
}

void ReadSession::OnClear() {
  if (device_.m_bBackspaceMode != 0) {
    if (input_.empty()) return;
    return EraseLast(false, "Clear Key Pressed");
  }
  if (echoKind_ == ttu_sim::kEchoFlashing &&
      !Sent(PostTo(g_hSimulatorWnd, WM_SIM_FLASH_READ_CLEAR), "SendMessageTimeout(Flash Read Clear) Failed")) {
    return;
  }
  if (!Invisible()) {
    device_.m_pWriter->PutText(device_.SharedView(), request_.x, request_.y, 0, Wide(fieldImage_).c_str(),
                               request_.numOfChars);
    if (!Sent(ShowRecord(request_.cursor ? WM_SIM_WRITE : WM_SIM_CLEAR_AREA),
              "SendMessageTimeout(Clear Press - AllClear Mode) Failed")) {
      return;
    }
  }
  input_.clear();
  handledKeys_ = sim_input::DropHandled(device_.SharedView(), handledKeys_);
  Trace(1, "Clear Key Pressed");
}

void ReadSession::OnCancel() {
  // Cancel that is not an active command key erases like Clear.
  if (CQLSimulator4TTUDev::CheckCommandKey(kCancelKey, request_.activeCommandKeys) != WFS_SUCCESS) return OnClear();
  device_.m_pWriter->PutClearAll(device_.SharedView(), device_.m_dwMaxColumn, device_.m_dwMaxRow);
  if (!Sent(ShowRecord(WM_SIM_CLEAR_ALL), "SendMessageTimeout(Cancel Press) Failed")) return;
  NotifyKeyPressed(0, 0, kCancelKey);
  if (!PostStopAndLeave("SendMessageTimeout(Read Stop to Pin #2) Failed",
                        "SendMessageTimeout(Read Stop to UI #2) Failed")) {
    return;
  }
  Trace(1, "Cancel Key Pressed");
  End(WFS_ERR_TTU_KEYCANCELED);
}

void ReadSession::OnEnter() {
  // Enter that is not an active command key is ignored.
  if (CQLSimulator4TTUDev::CheckCommandKey(kEnterKey, request_.activeCommandKeys) != WFS_SUCCESS) return;
  if (request_.cursor && !Invisible()) {
    device_.m_pWriter->PutClearArea(device_.SharedView(), request_.x + static_cast<LONG>(input_.size()), request_.y,
                                    1, 1);
    if (!Sent(ShowRecord(WM_SIM_CLEAR_AREA), "SendMessageTimeout(Enter Press) Failed")) return;
  }
  NotifyKeyPressed(0, 0, kEnterKey);
  Trace(1, "Enter Key Pressed");
  End(WFS_SUCCESS);
}

void ReadSession::Finish() {
  Put(device_.m_TtuStatus.fwDevice, statusValue_);
  Put(device_.m_bReading, 0);
  auto stopFailed = [this](const char* failureText) {
    device_.TraceError(kRead, failureText);
    device_.ReportErrorCode(kErrSendFailed);
    Put(device_.m_TtuStatus.fwDevice, WFS_STAT_DEVHWERROR);
    result_ = WFS_ERR_SOFTWARE_ERROR;
  };
  if (device_.m_dwUsePin != 0 && !SendTimed(g_hPinPadWnd, WM_SIM_READ_STOP)) {
    stopFailed("SendMessageTimeout(Read Stop to Pin #3) Failed");
  }
  if (!SendTimed(g_hSimulatorWnd, WM_SIM_READ_STOP)) stopFailed("SendMessageTimeout(Read Stop to UI #3) Failed");

  if (result_ == WFS_SUCCESS) {
    char line[kTraceBytes];
    std::snprintf(line, sizeof(line), "ReturnData = %s", Shown(input_).c_str());
    Trace(1, line);
    if (request_.input != nullptr) {
      // The framework's buffer holds numOfChars characters and the NUL.
      if (request_.input->lpszInput != nullptr) {
        std::memcpy(request_.input->lpszInput, input_.c_str(), input_.size() + 1);
      }
      request_.input->lpszUNICODEInput = nullptr;
    }
    device_.ClearErrorCode();
    // What a hidden or password read typed is never stored.
    if (device_.m_dwSupportSymbolChar != 0 && request_.echoMode != 1 && request_.echoMode != 2) {
      device_.m_pTool->RegWriteString(0, "ReadData", kSettingsKey, input_.c_str());
    }
  }
  sim_input::Zero(device_.SharedView());
}

bool ReadSession::ShowRecord(std::uint32_t message) {
  // The display part holds one record, and the simulator reads it when it
  // handles the message. A posted record could be overwritten by the next
  // key's before it is drawn, so every record goes with a timed send.
  return SendTimed(g_hSimulatorWnd, message);
}

bool ReadSession::Sent(bool sent, const char* failureText) {
  if (sent) return true;
  device_.TraceError(kRead, failureText);
  device_.ReportErrorCode(kErrSendFailed);
  statusValue_ = WFS_STAT_DEVHWERROR;
  End(WFS_ERR_SOFTWARE_ERROR);
  return false;
}

void ReadSession::End(LONG result) {
  result_ = result;
  ended_ = true;
}

std::string ReadSession::Shown(const std::string& text) const {
  if (request_.echoMode == 1 || request_.echoMode == 2) return std::string(text.size(), '*');
  return text;
}

void ReadSession::Trace(DWORD level, const char* message) const { device_.TraceNormal(level, kRead, message); }
