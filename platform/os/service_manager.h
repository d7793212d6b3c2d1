#pragma once
// Telling the service manager (systemd, for units of Type=notify) how the
// program stands. Each call sends one datagram to $NOTIFY_SOCKET and does
// nothing when that variable is unset. Thread-safe, non-blocking; a failed
// send is ignored, since the program runs the same without a manager.
namespace os {

// The program serves: its endpoint is listening and takes connections.
void NotifyServiceReady();

// The program has begun to stop (after SIGTERM or a close).
void NotifyServiceStopping();

}  // namespace os
