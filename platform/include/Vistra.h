#pragma once
// The screen control library (class CVistra): shows the screens of a screen
// set and collects the inputs the user gives on them. Exported as a C++ class.
//
// Every method may be called from any thread at the same time (the reset
// utility calls it from its main thread and its function key thread). No
// method throws; each reports through its int result.
#include <memory>
#include <string>

#include "os/types.h"

class CVistra {
 public:
  // Constructs an idle screen control: no screen set, nothing shown.
  CVistra();
  // Stops the screen face (restores the terminal) and frees everything.
  virtual ~CVistra();
  CVistra(const CVistra&) = delete;
  CVistra& operator=(const CVistra&) = delete;

  // Selects the screen set `setName` in the machine folder `folder` (e.g.
  // "Lumo" in "\ATM\Screen") and starts the face. `instance`, `x` and `y` are
  // accepted for the caller's convenience and not used. Returns 1 when the
  // set's folder exists, 0 otherwise (the face runs either way).
  int Initialize(void* instance, int x, int y, const std::wstring& setName, const std::wstring& folder);

  // Sets a variable of the screen set. "LorvaneMovie" shows the screen with
  // that number and drops any input of the previous screen. Returns 1 when
  // the screen was found and shown, 0 otherwise.
  int SetVariable(const std::wstring& name, const std::wstring& value);

  // Presses the function key `key` ("F1" ... "F8") on the shown screen: when
  // the screen has a button on that key, its input becomes pending. Returns 1
  // when a button took the key, 0 otherwise.
  int SetKeyEvent(const std::wstring& key);

  // Waits up to `timeoutMs` real milliseconds for an input of the shown
  // screen. Returns nonzero when one is pending (it stays pending until
  // fetched with GetUserInputData).
  int GetUserInputCheck(DWORD timeoutMs);

  // Hands over the pending input without waiting: `inputName` receives its
  // name ("RESET", "YES", ...) and `screen` the number of the screen it was
  // given on; the input is then cleared. Returns 1 on success, 0 (strings
  // unchanged) when nothing is pending.
  int GetUserInputData(std::wstring& screen, std::wstring& inputName);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
