#pragma once
// One keyboard read: shows the input field, takes the keys the simulator
// announces, echoes, erases, and ends on Enter, a full field with auto end,
// Cancel, the command's time-out or cancellation, or a failed send.
// Runs on the framework's command thread.
#include <cstdint>
#include <string>

#include "os/types.h"
#include "xfs/xfs_ttu.h"

class CQLSimulator4TTUDev;

struct ReadRequest {
  WORD numOfChars = 0;
  SHORT x = 0;
  SHORT y = 0;
  WORD echoMode = 0;        // 0 text, 1 invisible, 2 password, other: nothing shown
  WORD echoAttributes = 0;  // 4: flashing
  bool cursor = false;
  bool autoEnd = false;
  const char* activeKeys = nullptr;
  const WORD* activeCommandKeys = nullptr;
  WFSTTUREADIN* input = nullptr;
};

class ReadSession {
 public:
  ReadSession(CQLSimulator4TTUDev& device, const ReadRequest& request);
  // The whole read; returns its XFS result.
  LONG Run();

 private:
  // The result of a read that must not start (no active keys, no
  // connection, bad position or length), or 0.
  LONG CheckRequest() const;
  // Shows the field and tells the PIN pad window and the simulator.
  void Start();
  void WaitForKeys();
  // Handles the codes stored since the last one handled.
  void HandleNewKeys();
  void Interrupt(const char* reason, LONG result);
  // Posts the read stop to the PIN pad window (when used) and the
  // simulator, then leaves the reading state; false when a post failed.
  bool PostStopAndLeave(const char* pinFailureText, const char* uiFailureText);
  void HandleKey(std::uint8_t code);
  void OnPrintable(char key);
  void EchoAndStore(char key);
  // Drops the last character, redraws its place, trims the input part.
  void EraseLast(bool overflowTrace, const char* doneText);
  void OnClear();
  void OnCancel();
  void OnEnter();
  // The end steps: stop messages, status, the input handed over.
  void Finish();

  // Has the simulator show the record now in the display part (timed send).
  bool ShowRecord(std::uint32_t message);
  // Records a failed send (trace, error code, status 4, result -53) and ends
  // the read; returns `sent`.
  bool Sent(bool sent, const char* failureText);
  void End(LONG result);
  // The text as traced: '*' for every character in echo modes 1 and 2.
  std::string Shown(const std::string& text) const;
  void Trace(DWORD level, const char* message) const;
  bool Invisible() const { return request_.echoMode == 1; }

  CQLSimulator4TTUDev& device_;
  const ReadRequest request_;
  std::string fieldImage_;  // '_' and spaces with the cursor on, else spaces
  std::string input_;       // the accepted characters
  std::size_t handledKeys_ = 0;  // codes of the input part handled so far
  std::uint32_t echoKind_;
  LONG result_ = 0;
  WORD statusValue_ = 0;
  bool ended_ = false;
};
