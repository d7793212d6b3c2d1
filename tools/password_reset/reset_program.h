#pragma once
// The reset utility's run from start to the reboot request.

// Runs the utility: checks the start condition, runs the screens, writes the
// defaults when the engineer confirms, and always ends with the reboot
// request. Returns the process exit status: 0 once the reboot was requested,
// 1 when the request could not be made. Main thread; blocks until the end.
int RunResetUtility();
