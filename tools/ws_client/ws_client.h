#pragma once
// A blocking WebSocket client for one connection, ws:// or wss:// (the
// server's certificate checked against the system's authorities, or a given
// PEM file, and the URI's host). Reads ahead in the background of each call,
// so a time-out never loses a message. One thread at a time.
#include <deque>
#include <memory>
#include <string>

#include "ws_client/ws_uri.h"

namespace ws_client {

struct ClientOptions {
  std::string caFile;           // PEM certificates to trust instead of the system's
  std::string origin;           // sent as the Origin header when not empty
  int connectTimeoutMs = 5000;  // connect and both handshakes together
};

enum class ReadResult { Message, Timeout, Closed };

class WebSocketClient {
 public:
  WebSocketClient();
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // Connects and upgrades. False with the reason in error() (for a refused
  // upgrade it names the HTTP status, e.g. "... 404 Not Found").
  bool Connect(const std::string& uri, const ClientOptions& options = {});
  // Sends one text message, whole. False when the connection failed.
  bool Send(const std::string& text);
  // Waits up to `timeoutMs` (negative: forever) for the next text message.
  ReadResult Read(std::string& text, int timeoutMs);
  // The close code the server sent (0 when none), once Read returned Closed.
  int closeCode() const;
  // Closes with 1000 and waits a moment for the server's answer.
  void Close();
  const std::string& error() const { return error_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string error_;
};

}  // namespace ws_client
