/*
 * Loads the reader library when the object is built, looks up its functions by name and forwards
 * calls to them. Each forwarding method goes through one guarded call, which checks that the
 * library is bound, turns a fault caught by the guard into an error result and, where asked,
 * repeats transient failures. Callers therefore get a RETURN_VALUE in all these cases. The methods
 * share m_bLoaded, which the constructor sets after binding and which opens or closes the library
 * as a whole.
 */
#include "CSorvekDLLWrapper.h"

#include <cwchar>

#include "os/clock.h"
#include "os/guarded_call.h"
#include "os/text.h"
#include "reader_trace.h"

namespace {

constexpr const wchar_t* kDllName = L"DR300_1372.dll";
constexpr const char* kConstructorLabel = "CSorvekDLLWrapper::CSorvekDLLWrapper";
// Calls in total, not repeats: three calls have two pauses between them, so waiting adds at most
// 1000 ms.
constexpr int kMaxCalls = 3;
constexpr DWORD kRetryPauseMs = 500;

// Callers take c_str() of the returned temporary, which lives until the end of the whole trace
// statement.
std::string Label(const char* name) { return std::string("CSorvekDLLWrapper::") + name; }

// Guarded passes the outer result only, so a transient inner code under
// DR300_INTERNAL_FUNCTION_ERROR is not repeated.
bool IsTransient(DWORD result) {
  return result == DR300_DEVICE_NOT_CONNECTED_ERROR || result == DR300_CANNOT_SEND_COMMAND_ERROR;
}

}  // namespace

// Takes the function pointer type from the slot. The cast checks nothing, so the name must belong
// to a function with exactly that signature. Returns false when the lookup yields null.
template <typename Fn>
bool CSorvekDLLWrapper::Bind(Fn& slot, const char* name) {
  slot = reinterpret_cast<Fn>(m_hModule.Symbol(name));
  return slot != nullptr;
}

// Runs one library call. Arguments are taken by value, so each repeat passes the same numbers and
// pointers, but the buffers behind the pointers keep what an earlier call wrote. Without a bound
// library the answer is DR300_DEVICE_NOT_CONNECTED_ERROR, which the response analysis turns into
// KD_DEV_RET_DOWN.
template <typename Fn, typename... Args>
RETURN_VALUE CSorvekDLLWrapper::Guarded(const char* name, Retry retry, Fn fn, Args... args) {
  RETURN_VALUE result{DR300_DEVICE_NOT_CONNECTED_ERROR, 0};
  if (!m_bLoaded) return result;

  DWORD lastInternal = 0;
  for (int calls = 1;; ++calls) {
    RETURN_VALUE current{};
    const os::GuardResult guard = os::RunGuarded([&] { current = fn(args...); });
    if (guard != os::GuardResult::Ok) {
      ReaderTrace(0, "Error", Label(name).c_str(), L"%s Exception!!", name);
      // A fault is not repeated. The inner value is that of the previous call in this loop, or 0
      // on the first, not that of the faulting call.
      return {DR300_INTERNAL_EXCEPTION_ERROR, lastInternal};
    }
    result = current;
    lastInternal = current.dwInternalFuncRetValue;
    // The latest result is returned as it is: after three transient failures the caller sees the
    // third one's codes.
    if (retry == Retry::No || calls >= kMaxCalls || !IsTransient(result.dwApiRetValue)) return result;
    os::Pause(kRetryPauseMs);
  }
}

// Issued before the guarded call, so the attempt is reported even when the library is not bound or
// the call faults.
template <typename... Args>
void CSorvekDLLWrapper::Entry(const char* name, std::wstring_view format, const Args&... args) {
  ReaderTrace(3, "Normal", Label(name).c_str(), format, args...);
}

CSorvekDLLWrapper::CSorvekDLLWrapper() {
  // wcsncpy fills the rest of the 259 characters with zeros, so this short name ends up
  // terminated.
  std::wcsncpy(m_szDllName, kDllName, 259);
  ReaderTrace(0, "Normal", kConstructorLabel, L"LoadLibrary Dllname=[%s]", m_szDllName);
  if (!m_hModule.Load(os::WideToAnsi(m_szDllName))) {
    ReaderTrace(0, "Error", kConstructorLabel, L"Failed to LoadLibrary Dllname=%s", m_szDllName);
    return;
  }
  bool required = true;
  // The &= form runs Bind every time, so one missing function does not stop the lookup of the
  // rest.
  required &= Bind(m_fn.CRWInitialize, "CRWInitialize");
  required &= Bind(m_fn.ICCardEject, "ICCardEject");
  required &= Bind(m_fn.ICCardTransmit, "ICCardTransmit");
  required &= Bind(m_fn.ICCardActivate, "ICCardActivate");
  required &= Bind(m_fn.ICCardDeactivate, "ICCardDeactivate");
  required &= Bind(m_fn.CRWHardwareReset, "CRWHardwareReset");
  required &= Bind(m_fn.CRWLEDControl, "CRWLEDControl");
  required &= Bind(m_fn.WaitCommandCancel, "WaitCommandCancel");
  required &= Bind(m_fn.GetDllInformation, "GetDllInformation");
  required &= Bind(m_fn.ConnectDevice, "ConnectDevice");
  required &= Bind(m_fn.DisconnectDevice, "DisconnectDevice");
  required &= Bind(m_fn.DisconnectAllDevices, "DisconnectAllDevices");
  required &= Bind(m_fn.UPCAStatus, "UPCAStatus");
  required &= Bind(m_fn.UPCARevision, "UPCARevision");
  required &= Bind(m_fn.UPCAOpenShutter, "UPCAOpenShutter");
  required &= Bind(m_fn.UPCAIccWarmReset, "UPCAIccWarmReset");
  // A missing optional function leaves m_bLoaded set, and Guarded tests only that flag. A method
  // that uses one of these two slots must check it for null first.
  Bind(m_fn.ICCardSwallow, "ICCardSwallow");  // optional
  Bind(m_fn.SetErrorParameter, "SetErrorParameter");  // optional
  required &= Bind(m_fn.InquireCrdParameter, "InquireCrdParameter");
  required &= Bind(m_fn.SetCrdParameter, "SetCrdParameter");
  required &= Bind(m_fn.UPCAInitialize, "UPCAInitialize");
  required &= Bind(m_fn.CRWDownload, "CRWDownload");
  required &= Bind(m_fn.GetMagData, "GetMagData");
  required &= Bind(m_fn.UPCAReadLatchMotion, "UPCAReadLatchMotion");
  required &= Bind(m_fn.UPCASetLatchMotion, "UPCASetLatchMotion");
  // One missing required function disables every guarded call, though the library itself stays
  // loaded.
  m_bLoaded = required ? 1 : 0;
}

CSorvekDLLWrapper::~CSorvekDLLWrapper() {
  // Tests the module, not m_bLoaded, so a library with missing functions is unloaded too.
  if (!m_hModule.IsLoaded()) return;
  ReaderTrace(3, "Normal", kConstructorLabel, L"FreeLibrary Dllname=%s", m_szDllName);
  m_hModule.Unload();
}

RETURN_VALUE CSorvekDLLWrapper::CRWInitialize(WORD wDeviceId, SET_PARAM param, REPLY* reply) {
  Entry("CRWInitialize", L"CRWInitialize(wDeviceId=%d) Invoked", wDeviceId);
  return Guarded("CRWInitialize", Retry::Yes, m_fn.CRWInitialize, wDeviceId, param, reply);
}

// wReceiveCapacity is input and receiveLength is output. A transient result sends the same bytes
// again, up to twice.
RETURN_VALUE CSorvekDLLWrapper::ICCardTransmit(WORD wDeviceId, WORD wSendLength, const BYTE* sendData,
                                               WORD wReceiveCapacity, WORD* receiveLength, BYTE* receiveData,
                                               REPLY* reply) {
  Entry("ICCardTransmit", L"ICCardTransmit(wDeviceId=%d) Invoked", wDeviceId);
  return Guarded("ICCardTransmit", Retry::Yes, m_fn.ICCardTransmit, wDeviceId, wSendLength, sendData,
                 wReceiveCapacity, receiveLength, receiveData, reply);
}

RETURN_VALUE CSorvekDLLWrapper::ICCardActivate(WORD wDeviceId, WORD wParameterCode, WORD* atrLength, BYTE* atr,
                                               REPLY* reply) {
  Entry("ICCardActivate", L"ICCardActivate(wDeviceId=%d) Invoked", wDeviceId);
  // Only adds a trace line; Guarded itself returns the not-connected error.
  if (!m_bLoaded) ReaderTrace(0, "Error", Label("ICCardActivate").c_str(), L"ICCardActivate Dll Unload");
  return Guarded("ICCardActivate", Retry::Yes, m_fn.ICCardActivate, wDeviceId, wParameterCode, atrLength, atr,
                 reply);
}

RETURN_VALUE CSorvekDLLWrapper::ICCardDeactivate(WORD wDeviceId, REPLY* reply) {
  Entry("ICCardDeactivate", L"ICCardDeactivate(wDeviceId=%d) Invoked", wDeviceId);
  return Guarded("ICCardDeactivate", Retry::Yes, m_fn.ICCardDeactivate, wDeviceId, reply);
}

RETURN_VALUE CSorvekDLLWrapper::CRWLEDControl(WORD wDeviceId, SET_PARAM param, REPLY* reply) {
  Entry("CRWLEDControl", L"CRWLEDControl(wDeviceId=%d) Invoked", wDeviceId);
  return Guarded("CRWLEDControl", Retry::Yes, m_fn.CRWLEDControl, wDeviceId, param, reply);
}

RETURN_VALUE CSorvekDLLWrapper::GetDllInformation(BOOL fShowMessageBox, DLL_INFORMATION* info) {
  Entry("GetDllInformation", L"GetDllInformation(fShowMessageBox=%d) Invoked", fShowMessageBox);
  return Guarded("GetDllInformation", Retry::Yes, m_fn.GetDllInformation, fShowMessageBox, info);
}

// Null arguments are replaced for the trace only and reach the library as given. The call is not
// repeated here because OpenDevice already makes three attempts; three calls in each could add up
// to nine.
RETURN_VALUE CSorvekDLLWrapper::ConnectDevice(const wchar_t* szCommDevice, LONG* lpParameter, WORD* deviceId) {
  Entry("ConnectDevice", L"ConnectDevice(szCommDevice=%s, lpParameter=%d) Invoked",
        szCommDevice != nullptr ? szCommDevice : L"", lpParameter != nullptr ? *lpParameter : 0);
  return Guarded("ConnectDevice", Retry::No, m_fn.ConnectDevice, szCommDevice, lpParameter, deviceId);
}

// A not-connected answer counts as transient, so repeating would cost two pauses when there is
// nothing left to disconnect.
RETURN_VALUE CSorvekDLLWrapper::DisconnectDevice(WORD wDeviceId) {
  Entry("DisconnectDevice", L"DisconnectDevice(wDeviceId=%d) Invoked", wDeviceId);
  return Guarded("DisconnectDevice", Retry::No, m_fn.DisconnectDevice, wDeviceId);
}

// One call without a trace line of its own; a transient failure goes straight back to the caller.
RETURN_VALUE CSorvekDLLWrapper::UPCAStatus(WORD wDeviceId, WORD wParameterCode, WORD wDataSize, const BYTE* data,
                                           REPLY* reply) {
  return Guarded("UPCAStatus", Retry::No, m_fn.UPCAStatus, wDeviceId, wParameterCode, wDataSize, data, reply);
}

// Single call, since OpenDevice merely traces a failure and carries on.
RETURN_VALUE CSorvekDLLWrapper::InquireCrdParameter(WORD wDeviceId, CRD_PARAMETER* param) {
  return Guarded("InquireCrdParameter", Retry::No, m_fn.InquireCrdParameter, wDeviceId, param);
}

RETURN_VALUE CSorvekDLLWrapper::SetCrdParameter(WORD wDeviceId, CRD_PARAMETER param) {
  return Guarded("SetCrdParameter", Retry::No, m_fn.SetCrdParameter, wDeviceId, param);
}

// One call only, so a failed download is not started again from here.
RETURN_VALUE CSorvekDLLWrapper::CRWDownload(WORD wDeviceId, const wchar_t* firmwarePath, REPLY* reply) {
  return Guarded("CRWDownload", Retry::No, m_fn.CRWDownload, wDeviceId, firmwarePath, reply);
}

RETURN_VALUE CSorvekDLLWrapper::UPCARevision(WORD wDeviceId, WORD wParameterCode, WORD wDataSize,
                                             const BYTE* data, REPLY* reply) {
  Entry("UPCARevision", L"UPCARevision(wDeviceId=%d, wParameterCode=%d, wDataSize=%d) Invoked", wDeviceId,
        wParameterCode, wDataSize);
  return Guarded("UPCARevision", Retry::Yes, m_fn.UPCARevision, wDeviceId, wParameterCode, wDataSize, data, reply);
}

RETURN_VALUE CSorvekDLLWrapper::UPCAOpenShutter(WORD wDeviceId, WORD wParameterCode, WORD wDataSize,
                                                const BYTE* data, REPLY* reply) {
  Entry("UPCAOpenShutter", L"UPCAOpenShutter(wDeviceId=%d) Invoked", wDeviceId);
  return Guarded("UPCAOpenShutter", Retry::Yes, m_fn.UPCAOpenShutter, wDeviceId, wParameterCode, wDataSize, data,
                 reply);
}

RETURN_VALUE CSorvekDLLWrapper::UPCAIccWarmReset(WORD wDeviceId, WORD wParameterCode, WORD wDataSize,
                                                 const BYTE* data, REPLY* reply) {
  Entry("UPCAIccWarmReset", L"UPCAIccWarmReset(wDeviceId=%d) Invoked", wDeviceId);
  return Guarded("UPCAIccWarmReset", Retry::Yes, m_fn.UPCAIccWarmReset, wDeviceId, wParameterCode, wDataSize, data,
                 reply);
}

// Repeated on transient failures but not traced; after a repeat, data holds what the last call
// left there.
RETURN_VALUE CSorvekDLLWrapper::GetMagData(WORD wDeviceId, MAG_DATA* data, REPLY* reply) {
  return Guarded("GetMagData", Retry::Yes, m_fn.GetMagData, wDeviceId, data, reply);
}

// data is input even for this read. The mode comes back in reply, where LatchMotionControl picks
// it up.
RETURN_VALUE CSorvekDLLWrapper::UPCAReadLatchMotion(WORD wDeviceId, WORD wParameterCode, WORD wDataSize,
                                                    const BYTE* data, REPLY* reply) {
  return Guarded("UPCAReadLatchMotion", Retry::Yes, m_fn.UPCAReadLatchMotion, wDeviceId, wParameterCode, wDataSize,
                 data, reply);
}

// A repeat sends the same mode byte, because the pointer is passed on unchanged.
RETURN_VALUE CSorvekDLLWrapper::UPCASetLatchMotion(WORD wDeviceId, WORD wParameterCode, WORD wDataSize,
                                                   const BYTE* data, REPLY* reply) {
  return Guarded("UPCASetLatchMotion", Retry::Yes, m_fn.UPCASetLatchMotion, wDeviceId, wParameterCode, wDataSize,
                 data, reply);
}
