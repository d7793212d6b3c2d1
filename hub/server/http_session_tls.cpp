// The hub's HTTP sessions over TLS.
#include "server/http_session_impl.h"

namespace atmhub {
template class HttpSession<TlsStream>;
}  // namespace atmhub
