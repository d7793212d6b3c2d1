#pragma once
// The text terminal service framework: the base class of the device object
// with its virtual slots (in their fixed order), and the framework functions
// the device calls. Exported by name: C++ linkage for the class, C linkage for
// the functions.
//
// Threads: RunTextTerminalService runs the message loop of the thread that
// calls it (the thread that created the device and its service window) and
// calls DeviceOpen, every command slot and DeviceClose on its own command
// thread, one at a time; GetCapabilities and KeyDetail once, right after
// DeviceOpen. Status runs on other threads too (a client's Common.Status, the
// periodic status poll), one call at a time but also while a command runs.
// The framework holds no lock of its own while it calls a slot.
// Records a slot fills stay the device's (key detail texts included); the
// framework copies what it needs before the next slot call.
#include "os/types.h"
#include "xfs/xfs_ttu.h"

class CGVOperatorPanel {
 public:
  explicit CGVOperatorPanel(const char* serviceName);
  virtual ~CGVOperatorPanel();                                           // slot 0

  virtual LONG DeviceOpen() = 0;                                         // slot 1
  virtual LONG DeviceClose() = 0;                                        // slot 2
  virtual LONG Status(WFSTTUSTATUS* status) = 0;                         // slot 3
  // caps->lppResolutions is a null-terminated list supplied by the framework.
  virtual LONG GetCapabilities(WFSTTUCAPS* caps) = 0;                    // slot 4
  virtual LONG KeyDetail(WFSTTUKEYDETAIL* detail) = 0;                   // slot 5
  virtual LONG ReservedC() = 0;                                          // slot 6
  virtual LONG ReservedD() = 0;                                          // slot 7
  virtual LONG ReservedE() = 0;                                          // slot 8
  virtual void ReservedF() = 0;                                          // slot 9
  virtual LONG Beep(WORD* beep) = 0;                                     // slot 10
  virtual LONG ClearArea(WORD x, WORD y, WORD width, WORD height) = 0;   // slot 11
  // The framework's own display light switch; the device does not override
  // it. Returns 0.
  virtual LONG Displight(int on);                                        // slot 12
  virtual LONG SetLed(WORD led, WORD command) = 0;                       // slot 13
  virtual LONG SetResolution(WORD columns, WORD rows) = 0;               // slot 14
  virtual LONG Write(WORD mode, SHORT x, SHORT y, WORD attributes,
                     const wchar_t* text) = 0;                           // slot 15
  // The read request's fields in order; input->lpszInput is a zeroed buffer
  // of numOfChars + 1 bytes (at least 2) supplied by the framework.
  // Command key lists are zero-terminated.
  virtual LONG Read(WORD numOfChars, WORD mode, SHORT x, SHORT y, WORD echoMode,
                    WORD echoAttributes, BOOL cursor, BOOL flush, BOOL autoEnd,
                    const char* activeKeys, const WORD* activeCommandKeys,
                    const WORD* terminateCommandKeys,
                    WFSTTUREADIN* input) = 0;                            // slot 16
  virtual LONG Reset() = 0;                                              // slot 17

  // The service name this device was created with.
  const char* ServiceName() const;

 protected:
  // The base object's own status record; DeviceOpen resets it.
  WFSTTUSTATUS m_BaseStatus;

 private:
  char serviceName_[256];
};

extern "C" {

// Runs the calling thread's message loop and the service until SIGTERM or
// SIGINT; returns the exit code (0 after a normal stop, nonzero when
// DeviceOpen failed or the endpoint could not be opened, 2 for an invalid
// service name). Takes ownership of `device` and destroys it before returning.
int RunTextTerminalService(void* instance, const char* programName, const char* serviceName,
                           CGVOperatorPanel* device);

// Nonzero once the running command's time-out has passed / it was cancelled.
// Callable from any thread.
int IsCommandTimedOut();
int IsCommandCancelled();

// The running read accepted a key: `key` is its character (0 for a command
// key), `commandKey` the command key number (0 for a character). Sent to the
// client as a key event. Thread-safe; the result may be ignored.
int NotifyKeyPressed(char key, WORD reserved, WORD commandKey);

}  // extern "C"
