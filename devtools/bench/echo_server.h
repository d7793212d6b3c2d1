#pragma once
// The reference for the status round trip: a minimal echo server on the same
// kind of socket as a service endpoint (a Unix stream socket), answering each
// line it receives with two given lines, as a service answers a command with
// its acknowledge and its completion.
#include <string>

namespace bench {

// Runs the server at `socketPath` until the process is ended; the two answer
// lines are read from `answerFile` (one per line). Returns a nonzero exit
// status when it cannot start.
int RunEchoServer(const std::string& socketPath, const std::string& answerFile);

// The two answers of an echo server, one per line of `answerFile`; false
// with a message on standard error naming `server` when the file does not
// hold two lines.
bool ReadEchoAnswers(const std::string& server, const std::string& answerFile, std::string& first,
                     std::string& second);

}  // namespace bench
