// The hub's WebSocket sessions over plain TCP.
#include "server/websocket_session_impl.h"

namespace atmhub {
template class WebSocketSession<PlainStream>;
}  // namespace atmhub
