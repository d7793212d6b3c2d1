#pragma once
// The device object of the text terminal service: the terminal is a separate
// simulator program, reached through window messages and the shared block.
//
// Threads: constructed and destroyed on the entry thread, which also runs the
// service window's procedure; the framework calls DeviceOpen, the commands
// and DeviceClose on its command thread, Status and GetCapabilities also on
// its information thread; the re-open thread runs after the user closed the
// simulator. The words they share are relaxed atomics; the re-open thread is
// stopped and joined before the device closes.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "CSimRecordWriter.h"
#include "CTtuTool.h"
#include "GVTtu30.h"
#include "os/shared_block.h"
#include "os/sync.h"
#include "os/thread.h"
#include "os/winmsg.h"

// The status record's words, each a relaxed atomic.
struct TtuStatusWords {
  std::atomic<WORD> fwDevice;
  std::atomic<WORD> wKeyboard;
  std::atomic<WORD> wKeyLock;
  std::array<std::atomic<WORD>, WFS_TTU_LEDS_MAX> wLEDs;
  std::atomic<WORD> wDisplaySizeX;
  std::atomic<WORD> wDisplaySizeY;

  void CopyTo(WFSTTUSTATUS& status) const;
};

class CQLSimulator4TTUDev : public CGVOperatorPanel {
 public:
  // Reads the settings, creates the service window, finds the PIN pad window
  // (when "UsePin") and connects to the simulator, starting it when its
  // window is missing. Never fails: DeviceOpen reports what is missing.
  explicit CQLSimulator4TTUDev(const char* serviceName);
  // Stops the re-open thread, closes the connection (quietly after
  // DeviceClose) and frees what is still owned.
  ~CQLSimulator4TTUDev() override;

  // Sets the simulator up and reports the versions; 0, -13 (service window,
  // simulator, PIN pad or shared block missing) or -53 (a send failed). A
  // failed open closes the device.
  LONG DeviceOpen() override;
  // Ends the connection and the device's useful life; returns 0.
  LONG DeviceClose() override;
  LONG Status(WFSTTUSTATUS* status) override;
  LONG GetCapabilities(WFSTTUCAPS* caps) override;
  LONG KeyDetail(WFSTTUKEYDETAIL* detail) override;
  LONG ReservedC() override;
  LONG ReservedD() override;
  LONG ReservedE() override;
  void ReservedF() override;
  // 0 for a beep value of the terminal's list, -15 otherwise; sends nothing.
  LONG Beep(WORD* beep) override;
  LONG ClearArea(WORD x, WORD y, WORD width, WORD height) override;
  // -707 for an LED number outside 1 to 8.
  LONG SetLed(WORD led, WORD command) override;
  LONG SetResolution(WORD columns, WORD rows) override;
  LONG Write(WORD mode, SHORT x, SHORT y, WORD attributes, const wchar_t* text) override;
  // Blocks until Enter, a full field with auto end, Cancel, the command's
  // time-out or cancellation; polls every 10 ms.
  LONG Read(WORD numOfChars, WORD mode, SHORT x, SHORT y, WORD echoMode, WORD echoAttributes, BOOL cursor,
            BOOL flush, BOOL autoEnd, const char* activeKeys, const WORD* activeCommandKeys,
            const WORD* terminateCommandKeys, WFSTTUREADIN* input) override;
  LONG Reset() override;

  // Looks up the PIN pad window; nonzero when found.
  BOOL FindPinPad();
  // Finds (or starts) the simulator and maps the shared block; 1 on success.
  BOOL OpenSimulator();
  // Tells the simulator the service closes, unmaps the block and clears the
  // window handles. Safe to call again.
  void CloseSimulator();

  // Window procedure handlers (entry thread, with g_deviceGate held).
  void OnOperatorSwitch(std::uint64_t position);
  void OnKeyMessage();
  void OnNumberMessage();
  void OnSimulatorClosed();
  // Called after a send to the simulator failed (command thread): when the
  // simulator's window no longer exists (its process ended without saying
  // so), the device goes offline and the re-open thread starts as after a
  // close. Takes g_deviceGate; does nothing for a live window.
  void CheckSimulatorLost();

  // The re-open thread's body: waits for a simulator window other than the
  // one that announced its close, and sets the simulator up again. Returns
  // early when `stop` is set.
  DWORD ThreadStatus(os::Event& stop, os::WindowHandle closedWindow);

 private:
  // One run of the re-open thread with its stop request.
  struct ReopenWorker {
    os::Event stop{true, false};
    os::Thread thread;
  };

  // Trace with class "TTU", component "SP"; nothing once the tool is gone.
  void TraceText(DWORD level, const char* kind, const char* function, const char* message) const;
  void TraceNormal(DWORD level, const char* function, const char* message) const;
  void TraceError(const char* function, const char* message) const;
  // Error code "9704" + `digits` (three digits); ClearErrorCode writes "".
  void ReportErrorCode(const char* digits) const;
  void ClearErrorCode() const;

  // A settings value with its default written back when unreadable or above
  // `max`.
  DWORD ReadDwordSetting(const char* name, DWORD max, DWORD fallback);
  void ReadSettings();

  // The setup messages DeviceOpen and the re-open thread send, in order,
  // with the LED words they set; the failure text of the first failed send,
  // or null.
  const char* SendSimulatorSetup(bool withClearAll);
  // Waits (99 passes of 10 ms) until the window is found; true when it is.
  bool WaitForWindow(const std::atomic<os::WindowHandle>& handle, bool (*search)());

  // Clears g_pDevice and stops the re-open thread; idempotent.
  void DetachFromCallbacks();
  void StopReopenThread();
  // Marks the simulator gone (status offline, no window, not connected) and
  // starts the re-open thread, replacing one still running. Caller holds
  // g_deviceGate. A thread that cannot be started is traced under
  // `callerLabel`, the label of the function the caller runs in.
  void StartReopenThread(const char* callerLabel);
  // Tells one re-open thread to stop and waits for it.
  static void StopWorker(std::unique_ptr<ReopenWorker> worker);

  // The common end of a display command whose send succeeded (status
  // online, error code cleared, "End" at `endLevel`) or failed (status
  // hardware error, error code 9704087, -53).
  LONG FinishDisplaySend(bool sent, DWORD endLevel, const char* function, const char* failureText);
  LONG DisplaySendFailed(const char* function, const char* failureText);
  // The checks the display commands and the read share: 0 when connected
  // and (x, y) lies on the terminal, else -54 or -52 with its traced text.
  // Compared as signed 64-bit numbers, so a size of 0 makes every position
  // invalid instead of wrapping around.
  LONG CheckConnectionAndPoint(const char* function, std::int64_t x, std::int64_t y) const;
  void* SharedView() const { return m_pShared.load(std::memory_order_relaxed); }

  // Key checks of Read.
  LONG CheckActiveKeys(const char* text, const char* keyList);
  static LONG CheckCommandKey(WORD key, const WORD* list);

  friend class ReadSession;

  TtuStatusWords m_TtuStatus;
  std::unique_ptr<CTtuTool> m_pTool;
  std::unique_ptr<CSimRecordWriter> m_pWriter;
  std::atomic<void*> m_pShared{nullptr};
  std::unique_ptr<ReopenWorker> m_hReopenThread;  // guarded by g_deviceGate
  DWORD m_dwWindowColumns = 40;
  DWORD m_dwWindowRows = 20;
  DWORD m_dwMaxColumn = 128;
  DWORD m_dwMaxRow = 64;
  DWORD m_dwBeep = 0;
  std::atomic<BOOL> m_bConnected{0};
  std::atomic<BOOL> m_bReading{0};
  std::atomic<BOOL> m_bKeyArrived{0};  // set by the window procedure (release), taken by the read (acquire)
  DWORD m_dwOpSwInTTU = 0;
  DWORD m_dwUsePin = 1;
  DWORD m_dwSupportSymbolChar = 0;
  BYTE m_byKeyMode = 10;
  os::SharedBlock m_hMapping;
  BOOL m_bBackspaceMode = 1;
};
