// The client's connection over plain TCP.
#include "ws_client/ws_connection_impl.h"

namespace ws_client {

std::unique_ptr<Connection> MakePlainConnection(asio::io_context& io) {
  return std::make_unique<StreamConnection<websocket::stream<beast::tcp_stream>>>(io);
}

}  // namespace ws_client
