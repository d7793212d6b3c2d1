// Everyday reader commands: status, unlatch, firmware version, LED and the
// tracks captured while the service was idle.
#include <algorithm>
#include <cstring>

#include "CSorvekDrv.h"
#include "os/clock.h"
#include "reader_trace.h"

namespace {

// The pause follows every failed call, the last included, so four failures add 800 ms to the time
// of the calls themselves.
constexpr int kStatusCalls = 4;
constexpr DWORD kStatusRetryPauseMs = 200;

// Copies one track: the length field keeps the reported length, the data
// area receives at most its capacity.
void CopyTrack(const MAG_TRACK& source, WORD& length, BYTE* area, std::size_t capacity) {
  // A track reported as 40 bytes for the 38-byte track 2 area stores length 40 but copies at most
  // 38, so the caller can still see it was too long. Area bytes beyond the copied part keep their
  // old content.
  length = static_cast<WORD>(source.dwTrackLength & 0xFFFF);
  const std::size_t bytes = std::min<std::size_t>({length, capacity, kMagTrackCapacity});
  std::memcpy(area, source.bTrackData, bytes);
}

}  // namespace

int CSorvekDrv::StatusRequest(BYTE parameterCode) {
  constexpr const char* kLabel = "CSorvekDrv::StatusRequest()";
  // The library's own retry count is set to 0 because the loop below does the repeating; it goes
  // back to 5 before the normal return.
  if (int rc = BeginCommand(kLabel, 3, L"StatusRequest Fail", 0, L"StatusRequest"); rc != KD_DEV_RET_OK) return rc;

  RETURN_VALUE ret{};
  for (int call = 0; call < kStatusCalls; ++call) {
    // Cleared on each round so that the analysis does not see what an earlier failed call left in
    // the reply.
    std::memset(&m_Reply, 0, sizeof(m_Reply));
    ret = m_DLLWrapper.UPCAStatus(m_wDeviceId, parameterCode, 0, nullptr, &m_Reply);
    if (ret.dwApiRetValue == DR300_SUCCESS) break;
    os::Pause(kStatusRetryPauseMs);
    ReaderTrace(0, "Error", kLabel, L"RestoreConnection Retry start= [%d]", call);
    ReaderNvramLog(0, 'O', L"53", L"30", ReaderLastErrorCode(), L"## RestoreConnection Status Retry ##", 31);
    // After the fourth failure the connection is rebuilt, but the status is not asked again. ret
    // still holds the failed call's result, so the outcome of the restore does not show in this
    // request's result.
    if (call == kStatusCalls - 1) {
      int initResult = 0;
      RestoreConnection(initResult);
      ReaderTrace(0, "Error", kLabel, L"RestoreConnection Retry End= [%d]", 3);
    }
  }

  int abnormal = 0;
  int result = _Responseanalysis(ret, m_Reply, abnormal);
  if (result == KD_DEV_RET_ERR) ReportSpecificError(SpecificErrors::Status, ret, abnormal, kLabel);
  // A failure to put the count back replaces the analysed result, so even a good status answer is
  // then returned as KD_DEV_RET_FAIL.
  if (SetCommandRetry(5) != KD_DEV_RET_OK) {
    ReaderTrace(0, "Error", kLabel, L"SetCommandRetry Fail");
    return KD_DEV_RET_FAIL;
  }
  ReaderTrace(3, "Normal", kLabel, L"End [%d]", result);
  return result;
}

int CSorvekDrv::UnlatchCard() {
  constexpr const char* kLabel = "CSorvekDrv::UnlatchCard()";
  if (int rc = BeginCommand(kLabel, 0, L"UnlatchCard Fail", 5, L"UnlatchCard"); rc != KD_DEV_RET_OK) return rc;
  ClearReplyAndData();
  const RETURN_VALUE ret = m_DLLWrapper.UPCAOpenShutter(m_wDeviceId, '0', m_wDataLength, m_byData, &m_Reply);
  int abnormal = 0;
  int result = _Responseanalysis(ret, m_Reply, abnormal);
  // This test comes after the analysis and overrides it: a negative reply becomes KD_DEV_RET_OK
  // and skips the specific report. Other failures keep their result.
  if (m_Reply.resultType == NegativeReply) {
    // The card is free whatever the reader says about its shutter.
    ReaderTrace(0, "Normal", kLabel, L"Shutter Error. Return WFS_SUCCESS[%02x]", m_Reply.message.uiStatusCode);
    result = KD_DEV_RET_OK;
  } else if (result == KD_DEV_RET_ERR) {
    ReportSpecificError(SpecificErrors::OpenShutter, ret, abnormal, kLabel);
  }
  ReaderTrace(0, "Normal", kLabel, L"End [%d]", result);
  return result;
}

int CSorvekDrv::ReadVersion() {
  constexpr const char* kLabel = "CSorvekDrv::ReadVersion()";
  if (int rc = BeginCommand(kLabel, 0, L"ReadVersion Fail", 5, L"ReadVersion"); rc != KD_DEV_RET_OK) return rc;
  ClearReplyAndData();
  const RETURN_VALUE ret = m_DLLWrapper.UPCARevision(m_wDeviceId, '1', m_wDataLength, m_byData, &m_Reply);
  int abnormal = 0;
  int result = _Responseanalysis(ret, m_Reply, abnormal);
  // The text is read zero-terminated: the extra last byte always stays 0.
  const std::size_t size = std::min<std::size_t>(m_Reply.message.Data.uiSize, kReplyDataCapacity);
  // Copied whatever the result is. If the library fills in no data, the size is still 0 from the
  // clearing above and the version becomes an empty text.
  std::memcpy(m_byData, m_Reply.message.Data.bDataBody, size);
  m_byData[size] = 0;
  if (result == KD_DEV_RET_ERR) ReportSpecificError(SpecificErrors::Revision, ret, abnormal, kLabel);
  ReaderTrace(0, "Normal", kLabel, L"End [%d]", result);
  return result;
}

int CSorvekDrv::LEDControl(BOOL useLED, BOOL turnOn) {
  constexpr const char* kLabel = "CSorvekDrv::LEDControl()";
  // Without an LED the call succeeds at once, even when the reader is not connected.
  if (!useLED) return KD_DEV_RET_OK;
  ReaderTrace(2, "Normal", kLabel, L"Start UseLED=[%d], TurnOn=[%d] [%d:%d]", useLED, turnOn, m_dwLEDColor,
              m_dwLightSec);
  // The connection is checked here because BeginCommand is not used; the retry count therefore
  // stays as the last command set it, 5 after a normal StatusRequest.
  if (!m_bConnected.load(std::memory_order_relaxed)) {
    ReaderTrace(0, "Error", kLabel, L"LEDControl Fail");
    return KD_DEV_RET_FAIL;
  }
  m_strCommand = L"LEDControl";
  std::memset(&m_Reply, 0, sizeof(m_Reply));
  const bool on = turnOn == 1;
  // Any turnOn other than 1 means off, which sends the character '0', value 48, in place of
  // m_dwLEDColor and m_dwLightSec.
  const SET_PARAM param{0, on ? m_dwLEDColor : '0', 0, on ? m_dwLightSec : '0'};
  const RETURN_VALUE ret = m_DLLWrapper.CRWLEDControl(m_wDeviceId, param, &m_Reply);
  int abnormal = 0;
  const int result = _Responseanalysis(ret, m_Reply, abnormal);
  ReaderTrace(2, "Normal", kLabel, L"End [%d]", result);
  return result;
}

int CSorvekDrv::ReadTrackDataOnIdle(TRACK_DATA_RECORD* tracks) {
  constexpr const char* kLabel = "CSorvekDrv::ReadTrackDataOnIdle()";
  if (tracks == nullptr) {
    ReaderTrace(0, "Error", kLabel, L"no track record");
    return KD_DEV_RET_FAIL;
  }
  if (int rc = BeginCommand(kLabel, 0, L"ReadTrackData Fail", 0, L"ReadTrackDataOnIdle"); rc != KD_DEV_RET_OK) {
    return rc;
  }
  // Just these two fields are reset up front. The track lengths and areas keep their old content
  // unless the read succeeds, so the caller must check the result before using them.
  tracks->wTrackStatus = 0;
  tracks->wReserved = 0;

  MAG_DATA mag;
  std::memset(&mag, 0, sizeof(mag));
  mag.dwTrackSelect = 0xFFFFFFFF;
  std::memset(&m_Reply, 0, sizeof(m_Reply));
  ReaderTrace(0, "Normal", kLabel, L" invoke GetMagData ");
  const RETURN_VALUE ret = m_DLLWrapper.GetMagData(m_wDeviceId, &mag, &m_Reply);
  // The count of 0 set for this read is put back before the reply is analysed. If that fails, the
  // tracks are not copied, even if GetMagData delivered them.
  if (SetCommandRetry(5) != KD_DEV_RET_OK) {
    ReaderTrace(0, "Error", kLabel, L"SetCommandRetry Fail");
    return KD_DEV_RET_FAIL;
  }

  int abnormal = 0;
  const int result = _Responseanalysis(ret, m_Reply, abnormal);
  if (result == KD_DEV_RET_OK) {
    ReaderTrace(0, "Normal", kLabel, L" GetMagData is Success~!! ");
    CopyTrack(mag.track[0], tracks->wTrack1Length, tracks->bTrack1, sizeof(tracks->bTrack1));
    CopyTrack(mag.track[1], tracks->wTrack2Length, tracks->bTrack2, sizeof(tracks->bTrack2));
    CopyTrack(mag.track[2], tracks->wTrack3Length, tracks->bTrack3, sizeof(tracks->bTrack3));
  }
  ReaderTrace(0, "Normal", kLabel, L"End [%d]", result);
  return result;
}
