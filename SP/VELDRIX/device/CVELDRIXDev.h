#pragma once
// The card reader service's device object: the framework calls its slots
// (GVIdc30.h) and it drives the dip reader through its CSorvekDrv.
//
// Threads: the framework's command thread runs every slot except GetStatus
// and GetCapabilities, which may run on its information thread at the same
// time; the device's own status thread (DeviceStatusThread) polls the reader.
// Every call into the driver is made with g_csDevice held. Status words and
// flags shared between the threads are relaxed atomics; the saved error texts
// are guarded by g_csDevice.
#include <memory>
#include <mutex>
#include <string>

#include "CSorvekDrv.h"
#include "GVIdc30.h"
#include "os/sync.h"
#include "os/thread.h"
#include "os/types.h"
#include "relaxed.h"
#include "track_check.h"
#include "xfs/xfs_idc.h"

// The one lock that serialises the command thread and the status thread on
// the driver. Created by the device's constructor, deleted by its destructor.
extern os::CriticalSection* g_csDevice;

// Consecutive failed status polls tolerated so far (status thread only).
extern veldrix::Relaxed<int> g_nStatusFailCount;

class CVELDRIXDev : public CGVCardReader {
 public:
  // Builds the driver and the lock and writes the start records. Called once,
  // by the entry, on the main thread.
  explicit CVELDRIXDev(const char* serviceName);
  // Deletes the driver, releases NVRAM area 5, deletes the trace object and
  // the lock. When CloseDevice had to leave a blocked status thread behind,
  // the driver, lock and trace object are kept alive for it (traced).
  ~CVELDRIXDev() override;

  // Framework slots; each returns an XFS result code (see GVIdc30.h for the
  // threads they run on and who owns the buffers they hand out).
  void GetStatus(WFSIDCSTATUS* status) override;
  void GetCapabilities(WFSIDCCAPS* caps) override;
  void ResetBin() override;
  LONG ConnectDevice() override;
  LONG CloseDevice() override;
  LONG ResetDevice() override;
  LONG Accept(WORD trackMask) override;
  LONG ReadTrack(WORD trackMask) override;
  LONG ReadTrackWm() override;
  LONG ReservedA() override;
  LONG ReportErrorState() override;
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
  LONG ReservedB() override;

  // The status thread's body; returns its exit code. `stop` is the thread's
  // own stop signal, set when CloseDevice gives the thread up.
  DWORD DeviceStatusThread(const std::shared_ptr<veldrix::Relaxed<bool>>& stop);

 private:
  // Six status words as handed to the framework.
  struct StatusWords {
    veldrix::Relaxed<WORD> fwDevice{WFS_IDC_DEVNODEVICE};
    veldrix::Relaxed<WORD> fwMedia{WFS_IDC_MEDIAUNKNOWN};
    veldrix::Relaxed<WORD> fwRetainBin{WFS_IDC_RETAINNOTSUPP};
    veldrix::Relaxed<WORD> fwSecurity{WFS_IDC_SECNOTSUPP};
    veldrix::Relaxed<WORD> usCards{0};
    veldrix::Relaxed<WORD> fwChipPower{WFS_IDC_CHIPUNKNOWN};
  };
  // The values GetStatus last handed out; guarded by m_lastStatusLock.
  struct LastStatus {
    WORD fwDevice;
    WORD fwMedia;
    WORD fwChipPower;
  };
  // One track of m_TrackData as the device sees it.
  struct TrackView {
    WORD length;
    const BYTE* bytes;
    WORD areaSize;
  };

  // Settings (settings.cpp).
  void _GetRegistrySetting();

  // Status model (status.cpp).
  void _UpdateMediaStatus(BOOL newRequest);
  void _UpdateChipPowerStatus();
  void _SaveHardwareError();
  BOOL _IsStatusThreadRunning() const;
  LONG _CheckInvalidStatus(int mode);
  BOOL _StartThread(int start);

  // Status thread helpers (status_thread.cpp).
  // `stop` is the thread's own stop signal, tested after every driver call.
  void _HandlePollSuccess(LONG previous, const veldrix::Relaxed<bool>& stop);
  void _HandlePollFailure(LONG result, LONG previous, const veldrix::Relaxed<bool>& stop);
  void _ReadVersionFromThread(const veldrix::Relaxed<bool>& stop);

  // Connection (connection.cpp).
  void _LatchRest();
  void _StopStatusThread();

  // Card entry (card_entry.cpp).
  LONG _LEDControl(DWORD flag, int on);
  LONG _CheckTrackData(WORD mask);
  void _ClearTrackData();
  void _InitializeForAccept();
  TrackView _Track(int index) const;

  // Chip (chip.cpp).
  void _RefreshMediaAfterChipCommand();
  LONG _ChipDriverFailure(const char* label, const char* kind, const std::wstring& hardwareErrorText);

  // Firmware (firmware.cpp).
  void _CheckFirmware();
  void EPDownload();
  void _DeleteDownloadFile(const std::wstring& folder, const std::wstring& family);

  // Shared by several concerns.
  void _WriteLatchRecord(char kind, const wchar_t* text);
  // The driver's reply data read as a version text: narrow as it came, and
  // converted for reporting (an empty text reports as one space).
  std::string _VersionReply() const;
  std::wstring _ReadVersionText() const;

  StatusWords m_Status;
  LastStatus m_LastStatus{};
  std::mutex m_lastStatusLock;  // leaf lock: never held while calling out
  WFSIDCCAPS m_Caps{};
  TRACK_DATA_RECORD m_TrackData{};
  CSorvekDrv* m_pDrv = nullptr;

  std::unique_ptr<os::Thread> m_hDeviceStatusThread;
  std::shared_ptr<veldrix::Relaxed<bool>> m_threadStop;  // the running thread's own stop signal
  veldrix::Relaxed<BOOL> m_bThreadRunning{0};
  veldrix::Relaxed<BOOL> m_bThreadRun{1};
  veldrix::Relaxed<BOOL> m_bWaitICCard{0};
  veldrix::Relaxed<BOOL> m_bErrorPending{0};
  veldrix::Relaxed<BOOL> m_bLEDOn{0};
  veldrix::Relaxed<BOOL> m_bEPVersionRead{0};
  veldrix::Relaxed<BOOL> m_bLatched{0};
  bool m_threadLeftBehind = false;  // a status thread may still be inside the driver

  std::wstring m_strSavedErrorCode{L"0000000"};  // guarded by g_csDevice
  std::wstring m_strSavedErrorText{L"System OK!!"};
  std::wstring m_strSavedOperation{L"01"};

  // Settings, read at construction (trace level) and at every connect.
  DWORD m_dwTraceLevel = 0;
  wchar_t m_tszComPortNum[35] = {};
  veldrix::Relaxed<DWORD> m_dwBaudrate{0};
  veldrix::Relaxed<DWORD> m_dwAsyncInitialize{0};
  veldrix::Relaxed<DWORD> m_dwUseLED{0};
  veldrix::Relaxed<DWORD> m_dwChipPowerRet{0};
  veldrix::Relaxed<DWORD> m_dwEPDownloadOption{0};
  veldrix::Relaxed<DWORD> m_dwEPDownloadRetryCount{0};
  wchar_t m_dwEPDownloadDir[256] = {};
  veldrix::Relaxed<DWORD> m_dwEPDownloadDelete{0};
  veldrix::Relaxed<DWORD> m_dwLatchOption{0};
  veldrix::Relaxed<DWORD> m_dwStatusOKIfCardNotPresent{0};
};
