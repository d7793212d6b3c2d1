#include "raw_clients.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "beast/beast_names.h"

namespace hub_testing {

using namespace beast_names;

HttpReply HttpExchange(std::uint16_t port, const std::string& target,
                       const std::map<std::string, std::string>& headers, int timeoutMs) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  HttpReply reply;
  // Set once and never renewed, so this one deadline covers connecting, writing and reading
  // together.
  stream.expires_after(std::chrono::milliseconds(timeoutMs));
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // These come after Host is set, so a caller can replace it by passing a header of that name.
  for (const auto& [name, value] : headers) request.set(name, value);
  beast::flat_buffer buffer;
  http::response_parser<http::empty_body> parser;
  parser.skip(true);  // the head is enough (a 101 has no body anyway)
  stream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](error_code error) {
    if (error) return;
    http::async_write(stream, request, [&](error_code error, std::size_t) {
      if (error) return;
      http::async_read_header(stream, buffer, parser, [&](error_code error, std::size_t) {
        if (error) return;
        reply.status = parser.get().result_int();
        // Names keep the spelling the server sent, and of a repeated header only the last value
        // remains.
        for (const auto& field : parser.get()) reply.headers[std::string(field.name_string())] = std::string(field.value());
      });
    });
  });
  io.run();
  return reply;
}

int HttpStatus(std::uint16_t port, const std::string& target, const std::map<std::string, std::string>& headers) {
  return HttpExchange(port, target, headers).status;
}

int TlsStatus(std::uint16_t port, const std::string& target, const TlsClientSetup& setup) {
  asio::io_context io;
  ssl::context context(ssl::context::tls_client);
  context.load_verify_file(setup.caFile);
  // A server certificate that does not lead back to the given authorities fails the handshake, and
  // the result stays 0.
  context.set_verify_mode(ssl::verify_peer);
  if (!setup.certificateFile.empty()) {
    context.use_certificate_chain_file(setup.certificateFile);
    context.use_private_key_file(setup.keyFile, ssl::context::pem);
  }
  if (!setup.tls12Ciphers.empty()) {
    // The cipher list below applies up to TLS 1.2 only. Without this limit both sides could agree
    // on TLS 1.3 and ignore it.
    SSL_CTX_set_max_proto_version(context.native_handle(), TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(context.native_handle(), setup.tls12Ciphers.c_str());
  }
  beast::ssl_stream<beast::tcp_stream> stream(io, context);
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  int status = 0;
  beast::get_lowest_layer(stream).async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](error_code error) {
        if (error) return;
        stream.async_handshake(ssl::stream_base::client, [&](error_code error) {
          if (error) return;
          http::async_write(stream, request, [&](error_code error, std::size_t) {
            if (error) return;
            http::async_read(stream, buffer, response, [&](error_code error, std::size_t) {
              // Under TLS 1.3 a server may reject the client's certificate after the client's
              // handshake has finished. That appears as a failed read, so it still gives 0.
              if (!error) status = response.result_int();
            });
          });
        });
      });
  io.run();
  return status;
}

bool RunAsUser(uid_t uid, gid_t gid, const std::function<void()>& work) {
  bool changed = false;
  // The group is changed first, because a thread that has given up root may no longer change its
  // group.
  std::thread thread([&] {
    // The raw calls change this thread's credentials only (the C library's
    // wrappers would change every thread of the process).
    changed = syscall(SYS_setresgid, gid, gid, gid) == 0 && syscall(SYS_setresuid, uid, uid, uid) == 0;
    if (changed) work();
  });
  // The join lets `work` and `changed` be captured by reference, and makes the result readable
  // here.
  thread.join();
  return changed;
}

std::map<std::string, std::string> UpgradeHeaders(const std::string& origin) {
  std::map<std::string, std::string> headers = {{"Connection", "Upgrade"},
                                                {"Upgrade", "websocket"},
                                                {"Sec-WebSocket-Version", "13"},
                                                {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  if (!origin.empty()) headers["Origin"] = origin;
  return headers;
}

bool DroppedWhileSendingWithoutReading(std::uint16_t port, const std::string& target, const std::string& message,
                                       int seconds) {
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  error_code error;
  ws.next_layer().open(tcp::v4(), error);
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), port}, error);
  // False therefore also covers a connection or handshake that never succeeded.
  if (error) return false;
  ws.handshake("127.0.0.1:" + std::to_string(port), target, error);
  if (error) return false;
  // Asynchronous writes under a deadline, so a hub that never drops the
  // client ends the attempt after `seconds` rather than blocking a write.
  // The receive buffer keeps its default size: one smaller than a loopback
  // segment makes TCP itself stall both directions for minutes.
  bool failed = false;
  bool timedOut = false;
  // The next write starts only when the last has completed, as a Beast stream allows one at a
  // time. The buffer does not copy `message`, which has to outlive the writes.
  std::function<void()> writeNext = [&] {
    ws.async_write(asio::buffer(message), [&](error_code error, std::size_t) {
      if (!error) return writeNext();
      failed = !timedOut;
    });
  };
  writeNext();
  io.run_for(std::chrono::seconds(seconds));
  // A failed write starts no other, so the context runs out of work and stops. If it has not
  // stopped, time ran out with a write pending.
  if (!io.stopped()) {
    // Set before closing, so the write that the close aborts is not counted as a drop. The final
    // run lets its handler finish while the locals it refers to still exist.
    timedOut = true;
    ws.next_layer().close(error);
    io.restart();
    io.run();
  }
  return failed;
}

std::uint16_t FreePort() {
  asio::io_context io;
  // Port 0 lets the system choose. The acceptor closes on return, so the port is free for the
  // caller but not reserved.
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

}  // namespace hub_testing
