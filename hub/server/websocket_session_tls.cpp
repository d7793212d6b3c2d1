// The hub's WebSocket sessions over TLS.
#include "server/websocket_session_impl.h"

namespace atmhub {
template class WebSocketSession<TlsStream>;
}  // namespace atmhub
