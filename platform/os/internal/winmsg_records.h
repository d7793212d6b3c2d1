#pragma once
// Private to the platform layer: the window record files under winmsg/ of the
// device root, which make windows visible to every process of the root.
//
// window-<handle> holds the owner's pid and process start time, the owning
// thread's endpoint file name, the class and the title. Records are written
// whole (temporary file, then rename). A record whose owner process has ended
// counts as absent and is removed by whoever notices.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "os/winmsg.h"

namespace os::winmsg_internal {

struct WindowRecord {
  WindowHandle handle = kNoWindow;
  long pid = 0;
  std::uint64_t startTime = 0;  // of the owner process, guards against pid reuse
  std::string endpoint;         // file name under winmsg/
  std::string className;
  std::string title;
};

// The winmsg/ folder of the current device root, created (0700) when missing.
std::filesystem::path WinmsgFolder();

// A fresh handle, unique within the device root (never kNoWindow).
WindowHandle AllocateHandle();

// The start time of a running process, 0 when it does not run (or is a
// zombie).
std::uint64_t ProcessStartTime(long pid);
// The calling process's start time.
std::uint64_t OwnStartTime();

bool WriteRecord(const WindowRecord& record);
void RemoveRecord(WindowHandle handle);

// Reads a live window's record. False when missing or its owner is dead (the
// stale record is then removed).
bool ReadLiveRecord(WindowHandle handle, WindowRecord& out);

// The handles of all record files, ascending (live or not).
std::vector<WindowHandle> ListRecordHandles();

}  // namespace os::winmsg_internal
