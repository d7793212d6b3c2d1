#pragma once
// Window messages: top-level windows owned by threads, addressed by plain
// integer handles that are valid in every process of the same device root.
//
// A window belongs to the thread that created it; that thread runs its
// class's procedure when it waits for messages (WaitWindowMessage /
// GetWindowMessage and DispatchWindowMessage). Other threads and processes
// reach the window with a timed send (waits for the procedure's answer) or a
// post (queued, not waited for). A window whose thread or process has ended
// vanishes: find and enumerate skip it, sends and posts to it fail at once.
//
// Each thread with windows has one endpoint socket under winmsg/ of the
// device root, and each window a small record file there (owner only).
//
// All functions may be called from any thread unless noted. Time-outs of
// sends are real time: they wait for another thread or process.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "os/types.h"

namespace os {

using WindowHandle = std::uint64_t;
inline constexpr WindowHandle kNoWindow = 0;

// Messages of the window system itself. Application messages start at
// kMsgUser.
inline constexpr std::uint32_t kMsgCreate = 0x0001;   // the window was created (sent once)
inline constexpr std::uint32_t kMsgDestroy = 0x0002;  // the window is being destroyed
inline constexpr std::uint32_t kMsgClose = 0x0010;    // a request to close the window
inline constexpr std::uint32_t kMsgUser = 0x0400;

// A window procedure: runs on the window's thread and answers the message.
using WindowProcedure =
    std::function<std::int64_t(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)>;

struct WindowMessage {
  WindowHandle window = kNoWindow;
  std::uint32_t message = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
};

// Registers a window class of this process. False when the name is empty,
// contains a line break, or is already registered.
bool RegisterWindowClass(std::string_view className, WindowProcedure procedure);
// Removes a class; windows already created keep their procedure.
bool UnregisterWindowClass(std::string_view className);

// Creates a top-level window of a registered class with a title, owned by the
// calling thread, and delivers kMsgCreate to its procedure before returning.
// Returns kNoWindow on failure (unknown class, device root not writable).
WindowHandle CreateTopLevelWindow(std::string_view className, std::string_view title);

// Destroys a window: kMsgDestroy reaches its procedure, then the window
// vanishes. Only the owning thread may destroy a window (false otherwise,
// and for an unknown window).
bool DestroyTopLevelWindow(WindowHandle window);

enum class MessageWait { Message, Quit, TimedOut };

// Waits up to `timeoutMs` real milliseconds (kInfinite from sync.h: forever)
// for a posted message to one of the calling thread's windows. Messages sent
// with a timed send are handled inside the wait (the procedure runs and the
// sender gets its answer) and are not returned. Returns Quit once after
// PostQuit on this thread.
MessageWait WaitWindowMessage(WindowMessage& out, DWORD timeoutMs);
// WaitWindowMessage without time-out: true for a message, false for quit.
bool GetWindowMessage(WindowMessage& out);
// Runs the procedure of the message's window on the calling thread and
// returns its answer (0 when the window is not the calling thread's).
std::int64_t DispatchWindowMessage(const WindowMessage& message);
// Makes the calling thread's next wait return Quit.
void PostQuit(int exitCode);

// Identifies one thread's message waits, for WakeMessageThread.
using MessageThread = std::uint64_t;
// The calling thread's identity for WakeMessageThread.
MessageThread CurrentMessageThread();
// Makes that thread's current wait, or its next one, return TimedOut at once,
// so a loop can look at a flag without waking up on a timer. Any thread;
// nothing happens when the thread has ended.
void WakeMessageThread(MessageThread thread);
// The code given to the last PostQuit of the calling thread.
int QuitCode();

// What a procedure does with a message it does not handle: kMsgClose
// destroys the window; everything else answers 0.
std::int64_t DefaultWindowProcedure(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                                    std::int64_t lParam);

// Delivers a message to the window's thread and waits up to `timeoutMs` real
// milliseconds for the procedure's answer (stored in `answer` when given).
// True on success; false when the window does not exist, its owner is dead,
// or no answer came in time. A send to a window of the calling thread calls
// the procedure directly. While waiting, messages sent to the calling
// thread's own windows are still handled, so two threads sending to each
// other do not lock up.
bool SendWindowMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam,
                       DWORD timeoutMs, std::int64_t* answer = nullptr);

// Queues a message for the window's thread and returns at once. False when it
// could not be delivered (no such window, owner dead, its queue full).
bool PostWindowMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);

// The first live top-level window whose title equals `title` exactly
// (case-sensitive), any class; kNoWindow when there is none.
WindowHandle FindWindowByTitle(std::string_view title);

// Calls `visit` for each live top-level window of the device root, oldest
// first, until it returns false.
void EnumerateWindows(const std::function<bool(WindowHandle window)>& visit);

// A live window's title or class name; false when the window is gone.
bool GetWindowTitle(WindowHandle window, std::string& title);
bool GetWindowClassName(WindowHandle window, std::string& className);
bool IsWindowAlive(WindowHandle window);

}  // namespace os
