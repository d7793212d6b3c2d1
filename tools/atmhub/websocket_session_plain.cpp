// The hub's WebSocket sessions over plain TCP.
#include "websocket_session_impl.h"

namespace atmhub {
template class WebSocketSession<PlainStream>;
}  // namespace atmhub
