#pragma once
// The reset utility's run from start to the reboot request.

// Runs the utility: checks the start condition, runs the screens, writes the
// defaults when the engineer confirms, and always ends with the reboot
// request. Returns the process exit status: 0 once the reboot was requested,
// 1 when the confirmed reset could not write the defaults or the reboot
// request could not be made (the reason goes to standard error). Main thread; blocks until the end.
int RunResetUtility();
