// The hub's sessions over TLS.
#include "http_session_impl.h"

namespace atmhub {
template class WebSocketSession<TlsStream>;
template class HttpSession<TlsStream>;
}  // namespace atmhub
