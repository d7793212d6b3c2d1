// The client's connection over TLS.
#include "ws_client/ws_connection_impl.h"

namespace ws_client {

std::unique_ptr<Connection> MakeTlsConnection(asio::io_context& io, ssl::context& tls, const std::string& host) {
  auto connection = std::make_unique<StreamConnection<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>>(io, tls);
  auto& stream = connection->stream().next_layer();
  stream.set_verify_callback(ssl::host_name_verification(host));
  error_code notAnAddress;
  asio::ip::make_address(host, notAnAddress);
  if (notAnAddress) {  // a name, not an address: tell the server which one (SNI)
    SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
  }
  return connection;
}

}  // namespace ws_client
