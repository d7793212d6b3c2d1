#pragma once
// The card reader service framework: the base class of the device object with
// its virtual slots (in their fixed order), and the framework functions the
// device calls. Exported by name with C++ linkage for the class and C linkage
// for the functions.
//
// Threads: the framework calls every slot except GetStatus on its one command
// thread, one at a time (ConnectDevice and GetCapabilities first, CloseDevice
// last); GetStatus runs on other threads too (a client's Common.Status, the
// periodic status poll), one call at a time but also while a command runs,
// so the device guards what GetStatus shares with its other threads. The
// framework holds no lock of its own while it calls a slot.
// Buffers a slot hands out (track data, ATR, chip reply record and its data)
// are allocated with operator new[] (records with new) and belong to the
// framework afterwards.
#include "os/types.h"
#include "xfs/xfs_idc.h"

class CGVCardReader {
 public:
  explicit CGVCardReader(const char* serviceName);
  virtual ~CGVCardReader();                                              // slot 0

  virtual void GetStatus(WFSIDCSTATUS* status) = 0;                      // slot 1
  virtual void GetCapabilities(WFSIDCCAPS* caps) = 0;                    // slot 2
  virtual void ResetBin() = 0;                                           // slot 3
  virtual LONG ConnectDevice() = 0;                                      // slot 4
  virtual LONG CloseDevice() = 0;                                        // slot 5
  virtual LONG ResetDevice() = 0;                                        // slot 6
  virtual LONG Accept(WORD trackMask) = 0;                               // slot 7
  virtual LONG ReadTrack(WORD trackMask) = 0;                            // slot 8
  virtual LONG ReadTrackWm() = 0;                                        // slot 9
  virtual LONG ReservedA() = 0;                                          // slot 10
  virtual LONG ReportErrorState() = 0;                                   // slot 11
  virtual LONG SetupICCard() = 0;                                        // slot 12
  virtual LONG GetATRData(BYTE** data, ULONG* length, WORD* status) = 0;  // slot 13
  virtual LONG GetTrackData(WORD track, BYTE** data, ULONG* length, WORD* status) = 0;  // slot 14
  virtual LONG GetTrackWmData() = 0;                                     // slot 15
  virtual LONG WriteData() = 0;                                          // slot 16
  virtual LONG Eject() = 0;                                              // slot 17
  virtual LONG Retain() = 0;                                             // slot 18
  virtual LONG SetKeyData() = 0;                                         // slot 19
  virtual LONG CheckSecurity() = 0;                                      // slot 20
  virtual LONG ProcessChipIO(WORD protocol, ULONG length, const BYTE* data,
                             WFSIDCCHIPIO** reply) = 0;                  // slot 21
  virtual LONG ChipPower(WORD* action) = 0;                              // slot 22
  virtual LONG FluxInactive() = 0;                                       // slot 23
  virtual LONG ReservedB() = 0;                                          // slot 24

  // The service name this device was created with.
  const char* ServiceName() const;

 private:
  char serviceName_[256];
};

extern "C" {

// Runs the service until SIGTERM/SIGINT; returns its exit code. Takes
// ownership of `device` and destroys it before returning.
int RunCardReaderService(void* instance, const char* programName, const char* serviceName,
                         CGVCardReader* device);

// 1 once the running command's time-out has passed / it was cancelled, else 0.
// Callable from any thread.
int IsCommandTimedOut();
int IsCommandCancelled();

// Stores a named value shown with the status ("ErrorCode", "Description").
// Later values replace earlier ones. Thread-safe; the result may be ignored.
int SetExtraValue(const char* key, const char* value);

// The running accept saw a card. Thread-safe.
int NotifyCardInserted();

// The device's media status changed; fwDevice is the current device state.
// Thread-safe.
int NotifyMediaStatusChanged(WORD fwDevice);

}  // extern "C"
