// Chip commands: activation, data exchange, warm reset and power-off.
#include <algorithm>
#include <cstring>

#include "CSorvekDrv.h"
#include "reader_trace.h"

namespace {

constexpr WORD kChipReceiveCapacity = 1024;
constexpr WORD kActionWarmReset = 4;
constexpr WORD kActionPowerOff = 8;

}  // namespace

// Activates the chip. BeginCommand may refuse first; its code is then returned and the library is
// not called. Otherwise _Responseanalysis rates the reply, and two negative codes are overruled
// afterwards.
int CSorvekDrv::ChipInitialize() {
  constexpr const char* kLabel = "CSorvekDrv::ChipInitialize()";
  if (int rc = BeginCommand(kLabel, 0, L"ChipInitialize Fail", 5, L"ChipInitialize"); rc != KD_DEV_RET_OK) return rc;
  ClearReplyAndData();
  const RETURN_VALUE ret = m_DLLWrapper.ICCardActivate(m_wDeviceId, '0', &m_wDataLength, m_byData, &m_Reply);
  // The library writes this length, so it is cut to the receive capacity before it serves as a
  // byte count: 1500 becomes 1024.
  m_wDataLength = std::min(m_wDataLength, kChipReceiveCapacity);
  int abnormal = 0;
  int result = _Responseanalysis(ret, m_Reply, abnormal);
  const DWORD status = m_Reply.message.uiStatusCode;
  // For these two codes AnalyseNegative may already have answered KD_DEV_RET_ERR, yet activation
  // reports success. The check can still read m_Reply, because _Responseanalysis works on a copy.
  if (m_Reply.resultType == NegativeReply && (status == 0x02 || status == 0x10)) {
    ReaderTrace(0, "Normal", kLabel, L"Shutter Error. Return WFS_SUCCESS[%02x]", status);
    result = KD_DEV_RET_OK;
  }
  ReaderTrace(0, "Normal", kLabel, L"End [%d]", result);
  return result;
}

int CSorvekDrv::SendChipIoData() {
  constexpr const char* kLabel = "CSorvekDrv::SendChipIoData()";
  if (int rc = BeginCommand(kLabel, 0, L"SendChipIoData Fail", 5, L"SendChipIoData"); rc != KD_DEV_RET_OK) return rc;
  ClearReplyAndData();
  // Never send more than the chip input buffer holds.
  const WORD sendLength = std::min<WORD>(m_wChipInLength, sizeof(m_byChipIn));
  const RETURN_VALUE ret = m_DLLWrapper.ICCardTransmit(m_wDeviceId, sendLength, m_byChipIn, kChipReceiveCapacity,
                                                       &m_wDataLength, m_byData, &m_Reply);
  m_wDataLength = std::min(m_wDataLength, kChipReceiveCapacity);
  int abnormal = 0;
  const int result = _Responseanalysis(ret, m_Reply, abnormal);
  ReaderTrace(0, "Normal", kLabel, L"End [%d]", result);
  return result;
}

// Runs one of two actions by number. A value other than 4 or 8 sends nothing and returns
// KD_DEV_RET_OK once BeginCommand has passed.
int CSorvekDrv::ChipPower(WORD action) {
  constexpr const char* kLabel = "CSorvekDrv::ChipPower()";
  if (int rc = BeginCommand(kLabel, 0, L"ChipPower Fail", 5, L"ChipPower"); rc != KD_DEV_RET_OK) return rc;
  int result = KD_DEV_RET_OK;
  int abnormal = 0;
  if (action == kActionPowerOff) {
    std::memset(&m_Reply, 0, sizeof(m_Reply));
    const RETURN_VALUE ret = m_DLLWrapper.ICCardDeactivate(m_wDeviceId, &m_Reply);
    result = _Responseanalysis(ret, m_Reply, abnormal);
  } else if (action == kActionWarmReset) {
    ClearReplyAndData();
    const RETURN_VALUE ret = m_DLLWrapper.UPCAIccWarmReset(m_wDeviceId, '8', m_wDataLength, m_byData, &m_Reply);
    result = _Responseanalysis(ret, m_Reply, abnormal);
    // Only KD_DEV_RET_ERR brings the warm reset report; KD_DEV_RET_DOWN and KD_DEV_RET_JUNOK do
    // not. abnormal is 1 when the reply was neither positive nor negative.
    if (result == KD_DEV_RET_ERR) ReportSpecificError(SpecificErrors::WarmReset, ret, abnormal, kLabel);
  }
  ReaderTrace(0, "Normal", kLabel, L"End [%d]", result);
  return result;
}
