#pragma once
// The binding to the reader maker's library "DR300_1372.dll": loads it once at
// construction, looks up its functions by name and offers one guarded
// operation per function the driver calls. Each operation writes its entry
// trace line, calls the library, repeats the call after 500 ms while the
// library reports a transient failure (results 1 and 8, at most 3 calls, for
// the functions that allow it) and turns an exception or access fault inside
// the library into result 15 with a "<name> Exception!!" trace line. No
// exception leaves the binding.
//
// Threads: no lock and no state that changes after construction; the caller
// (the driver, serialised by the device) must not run two calls at once.
// Every operation blocks until the library returns; retries block 500 ms each
// (a product pause, see os::Pause). Buffers passed in stay the caller's.
#include <string>

#include "DR300_1372.h"
#include "os/module.h"

class CSorvekDLLWrapper {
 public:
  // Loads the library and looks up its functions; traces the outcome.
  CSorvekDLLWrapper();
  // Unloads the library if it was loaded.
  virtual ~CSorvekDLLWrapper();
  CSorvekDLLWrapper(const CSorvekDLLWrapper&) = delete;
  CSorvekDLLWrapper& operator=(const CSorvekDLLWrapper&) = delete;

  // True when the library was loaded and every required function was found.
  // When false, every operation returns {1, 0} without calling.
  bool IsLoaded() const { return m_bLoaded != 0; }

  // Guarded library calls, with the library's arguments; each returns the
  // library's RETURN_VALUE ({15, last inner value} after an exception).
  RETURN_VALUE CRWInitialize(WORD wDeviceId, SET_PARAM param, REPLY* reply);
  RETURN_VALUE ICCardTransmit(WORD wDeviceId, WORD wSendLength, const BYTE* sendData, WORD wReceiveCapacity,
                              WORD* receiveLength, BYTE* receiveData, REPLY* reply);
  RETURN_VALUE ICCardActivate(WORD wDeviceId, WORD wParameterCode, WORD* atrLength, BYTE* atr, REPLY* reply);
  RETURN_VALUE ICCardDeactivate(WORD wDeviceId, REPLY* reply);
  RETURN_VALUE CRWLEDControl(WORD wDeviceId, SET_PARAM param, REPLY* reply);
  RETURN_VALUE GetDllInformation(BOOL fShowMessageBox, DLL_INFORMATION* info);
  // Never retried.
  RETURN_VALUE ConnectDevice(const wchar_t* szCommDevice, LONG* lpParameter, WORD* deviceId);
  RETURN_VALUE DisconnectDevice(WORD wDeviceId);
  RETURN_VALUE UPCAStatus(WORD wDeviceId, WORD wParameterCode, WORD wDataSize, const BYTE* data, REPLY* reply);
  RETURN_VALUE InquireCrdParameter(WORD wDeviceId, CRD_PARAMETER* param);
  RETURN_VALUE SetCrdParameter(WORD wDeviceId, CRD_PARAMETER param);
  RETURN_VALUE CRWDownload(WORD wDeviceId, const wchar_t* firmwarePath, REPLY* reply);
  // Retried.
  RETURN_VALUE UPCARevision(WORD wDeviceId, WORD wParameterCode, WORD wDataSize, const BYTE* data,
                            REPLY* reply);
  RETURN_VALUE UPCAOpenShutter(WORD wDeviceId, WORD wParameterCode, WORD wDataSize, const BYTE* data,
                               REPLY* reply);
  RETURN_VALUE UPCAIccWarmReset(WORD wDeviceId, WORD wParameterCode, WORD wDataSize, const BYTE* data,
                                REPLY* reply);
  RETURN_VALUE GetMagData(WORD wDeviceId, MAG_DATA* data, REPLY* reply);
  RETURN_VALUE UPCAReadLatchMotion(WORD wDeviceId, WORD wParameterCode, WORD wDataSize, const BYTE* data,
                                   REPLY* reply);
  RETURN_VALUE UPCASetLatchMotion(WORD wDeviceId, WORD wParameterCode, WORD wDataSize, const BYTE* data,
                                  REPLY* reply);

 private:
  // The library's functions in lookup order; null when not found.
  struct FunctionTable {
    dr300::CRWInitializeFn CRWInitialize = nullptr;
    dr300::DeviceReplyFn ICCardEject = nullptr;
    dr300::ICCardTransmitFn ICCardTransmit = nullptr;
    dr300::ICCardActivateFn ICCardActivate = nullptr;
    dr300::DeviceReplyFn ICCardDeactivate = nullptr;
    dr300::DeviceReplyFn CRWHardwareReset = nullptr;
    dr300::CRWLEDControlFn CRWLEDControl = nullptr;
    dr300::DeviceFn WaitCommandCancel = nullptr;
    dr300::GetDllInformationFn GetDllInformation = nullptr;
    dr300::ConnectDeviceFn ConnectDevice = nullptr;
    dr300::DeviceFn DisconnectDevice = nullptr;
    dr300::NoArgFn DisconnectAllDevices = nullptr;
    dr300::UpcaFn UPCAStatus = nullptr;
    dr300::UpcaFn UPCARevision = nullptr;
    dr300::UpcaFn UPCAOpenShutter = nullptr;
    dr300::UpcaFn UPCAIccWarmReset = nullptr;
    dr300::DeviceReplyFn ICCardSwallow = nullptr;
    dr300::SetErrorParameterFn SetErrorParameter = nullptr;
    dr300::InquireCrdParameterFn InquireCrdParameter = nullptr;
    dr300::SetCrdParameterFn SetCrdParameter = nullptr;
    dr300::UpcaFn UPCAInitialize = nullptr;
    dr300::CRWDownloadFn CRWDownload = nullptr;
    dr300::GetMagDataFn GetMagData = nullptr;
    dr300::UpcaFn UPCAReadLatchMotion = nullptr;
    dr300::UpcaFn UPCASetLatchMotion = nullptr;
  };

  enum class Retry { No, Yes };

  template <typename Fn>
  bool Bind(Fn& slot, const char* name);

  // One guarded call with the retry rule; see the class comment.
  template <typename Fn, typename... Args>
  RETURN_VALUE Guarded(const char* name, Retry retry, Fn fn, Args... args);

  // Entry line "<format>" at level 3 under "CSorvekDLLWrapper::<name>".
  template <typename... Args>
  void Entry(const char* name, std::wstring_view format, const Args&... args);

  BOOL m_bLoaded = 0;
  os::Module m_hModule;
  wchar_t m_szDllName[260] = {};
  FunctionTable m_fn;
};
