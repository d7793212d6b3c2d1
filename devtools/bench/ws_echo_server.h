#pragma once
// The reference for the WebSocket status round trip: a minimal WebSocket
// server on the same library as atmhub (Boost.Beast), on loopback TCP,
// answering each text message it receives with two given text messages, as a
// service answers a command with its acknowledge and its completion.
#include <string>

namespace bench {

// Listens on 127.0.0.1 at a free port, writes the port to `portFile` once it
// listens, and serves until the process is ended; the two answers are read
// from `answerFile` (one per line). Returns a nonzero exit status when it
// cannot start.
int RunWebSocketEchoServer(const std::string& portFile, const std::string& answerFile);

}  // namespace bench
