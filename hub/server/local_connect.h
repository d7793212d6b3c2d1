#pragma once
// Connecting to a local endpoint without blocking the server's thread. A
// service that is stopped or too busy to accept has a full listen queue; a
// blocking connect would wait for it, and with it every other client. Here
// the connect is non-blocking and tried again every few milliseconds until
// the time-out. Server thread only.
#include <chrono>
#include <filesystem>
#include <functional>

#include "server/server_types.h"

namespace atmhub {

enum class LocalConnectResult {
  Connected,
  NotRunning,    // no socket file, or nobody listens on it
  NotAnswering,  // it listens but did not take the connection in time
};

// How long a service may leave a connection waiting before it counts as
// not answering (scaled by ATM_TIME_SCALE).
std::chrono::milliseconds ServiceAnswerTimeout();

// Connects to `path` and calls `done` on the server thread with the result
// and, when connected, the descriptor (the callee's to close). Never blocks.
void ConnectLocalAsync(asio::io_context& io, const std::filesystem::path& path, std::chrono::milliseconds timeout,
                       std::function<void(LocalConnectResult result, int fd)> done);

// One non-blocking attempt: the descriptor, or -1 with `result` telling why.
int TryConnectLocal(const std::filesystem::path& path, LocalConnectResult& result);

// Hands the connected descriptor `fd` to `socket`; false, with `fd` closed,
// when the socket cannot take it.
bool AdoptLocalSocket(asio::local::stream_protocol::socket& socket, int fd);

}  // namespace atmhub
