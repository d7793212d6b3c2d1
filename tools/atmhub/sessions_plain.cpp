// The hub's sessions over plain TCP.
#include "http_session_impl.h"

namespace atmhub {
template class WebSocketSession<PlainStream>;
template class HttpSession<PlainStream>;
}  // namespace atmhub
