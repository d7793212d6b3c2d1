/*
 * Runs a connection as a loop: a TLS handshake if the stream has one, then read a request, route
 * it, write the answer and read again while the answer keeps the connection alive. The handler of
 * each pending operation holds a shared_ptr to the session, so the session lives while a step is
 * outstanding and ends once no step starts another. A successful upgrade leaves the loop by moving
 * the stream into a WebSocketSession.
 */
#pragma once
// The member definitions of HttpSession; included by the one source file
// per stream type that instantiates it.
#include <type_traits>

#include "server/http_session.h"
#include "server/hub_counters.h"
#include "server/origin_check.h"
#include "server/websocket_session.h"

namespace atmhub {

// Each stream type's WebSocket session is compiled in a source of its own.
extern template class WebSocketSession<PlainStream>;
extern template class WebSocketSession<TlsStream>;

// Request heads are small; bodies are only for HTTP routes, which need
// little.
inline constexpr std::uint32_t kMaxHeaderBytes = 16 * 1024;
inline constexpr std::uint64_t kMaxBodyBytes = 64 * 1024;
inline constexpr auto kRequestTimeout = std::chrono::seconds(30);

template <class Stream>
HttpSession<Stream>::HttpSession(Stream&& stream, const Router& router, SessionSet& sessions,
                                 ConnectionInfo connection)
    : stream_(std::move(stream)), router_(router), sessions_(sessions), connection_(connection) {}

template <class Stream>
void HttpSession<Stream>::Start() {
  // Done here and not in the constructor: weak_from_this() is empty until a shared_ptr owns the
  // session.
  sessions_.Add(this->weak_from_this());
  if constexpr (std::is_same_v<Stream, TlsStream>) {
    beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
    stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](error_code error) {
      if (error) {
        // A TLS failure (no accepted client certificate, or no TLS at all),
        // not a client that went away.
        if (error.category() == asio::error::get_ssl_category()) {
          metrics::CountRefusal(metrics::RefusalReason::BadCertificate);
        }
        return self->Close();
      }
      self->ReadRequest();
    });
  } else {
    ReadRequest();
  }
}

template <class Stream>
void HttpSession<Stream>::Stop() {
  // Pending operations complete with an error, so their handlers still run and let go of the
  // session. No TLS close notice is sent.
  error_code ignored;
  beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(stream_).close();
}

template <class Stream>
void HttpSession<Stream>::ReadRequest() {
  // A parser takes one message only, so each request needs a new one. buffer_ stays, as it may
  // already hold the start of the next request.
  parser_.emplace();
  parser_->header_limit(kMaxHeaderBytes);
  parser_->body_limit(kMaxBodyBytes);
  // The limit includes the idle wait for a next request on a kept connection. Respond sets no new
  // one, so writing the answer runs under it too.
  beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = this->shared_from_this()](error_code error, std::size_t) { self->OnRequest(error); });
}

template <class Stream>
void HttpSession<Stream>::OnRequest(error_code error) {
  if (error) return Close();
  const Request& request = parser_->get();
  // Checked before routing, so no route runs for a refused user. With keep_alive off, OnResponded
  // goes to Close and not back to ReadRequest.
  if (!connection_.refusal.empty()) {
    metrics::CountRefusal(metrics::RefusalReason::Forbidden);
    Response refusal = TextResponse(http::status::forbidden, request, connection_.refusal);
    refusal.keep_alive(false);
    return Respond(std::move(refusal));
  }
  const std::string_view target(request.target().data(), request.target().size());
  // "/a?b=1" gives "/a"; without a '?' find returns npos and the whole target is the path. It is a
  // view into the request in parser_.
  const std::string_view path = target.substr(0, target.find('?'));
  const Router::Match match = router_.Find(path);
  const bool upgrade = websocket::is_upgrade(request);
  if (match.webSocket != nullptr) {
    if (!upgrade) {
      return Respond(TextResponse(http::status::bad_request, request, "this path takes WebSocket connections only"));
    }
    return Upgrade(*match.webSocket, match.rest);
  }
  // An upgrade request on a plain HTTP route falls through to the 404.
  if (match.http != nullptr && !upgrade) return Respond((*match.http)({request, match.rest, connection_}));
  Respond(TextResponse(http::status::not_found, request, "nothing here"));
}

// The answer to an upgrade whose service cannot be reached: 503 for one that
// does not answer, 404 for one that is not running.
inline Response ServiceRefusal(http::status status, const Request& request) {
  return TextResponse(status, request,
                      status == http::status::service_unavailable ? "the service is not answering"
                                                                  : "no such service is running");
}

template <class Stream>
void HttpSession<Stream>::Upgrade(const WebSocketRoute& route, std::string_view rest) {
  const Request& request = parser_->get();
  const auto origin = request.find(http::field::origin);
  if (origin != request.end() &&
      !OriginAllowed(std::string_view(origin->value().data(), origin->value().size()), connection_)) {
    metrics::CountRefusal(metrics::RefusalReason::Forbidden);
    return Respond(TextResponse(http::status::forbidden, request, "pages of another origin may not connect"));
  }
  // The answer when the route returns no handler and leaves the status as it is.
  http::status refusal = http::status::not_found;
  auto handler = route({request, rest, connection_}, refusal);
  if (!handler) return Respond(ServiceRefusal(refusal, request));
  // The handler may need a moment (a local connect); the upgrade is
  // answered, or refused, once it is ready.
  handler->Prepare([self = this->shared_from_this(), handler](http::status status) {
    self->OnPrepared(handler, status);
  });
}

// switching_protocols is the handler's go-ahead. After any other status no WebSocketSession takes
// the handler over, so it is told of the close here, before the refusal goes out.
template <class Stream>
void HttpSession<Stream>::OnPrepared(const std::shared_ptr<WebSocketHandler>& handler, http::status status) {
  const Request& request = parser_->get();
  if (status != http::status::switching_protocols) {
    handler->OnClose();
    return Respond(ServiceRefusal(status, request));
  }
  // From here on the stream belongs to the new session; this one starts nothing more on it.
  auto session = std::make_shared<WebSocketSession<Stream>>(std::move(stream_), handler, connection_.slot);
  sessions_.Add(session);
  session->Accept(parser_->release());
}

template <class Stream>
void HttpSession<Stream>::Respond(Response response) {
  const bool keepAlive = response.keep_alive();
  AddSecurityHeaders(response);
  // async_write only refers to the response, so the member keeps it alive until OnResponded.
  // keepAlive is read first because the response is moved from here.
  response_ = std::make_shared<Response>(std::move(response));
  http::async_write(stream_, *response_, [self = this->shared_from_this(), keepAlive](error_code error, std::size_t) {
    self->OnResponded(error, keepAlive);
  });
}

template <class Stream>
void HttpSession<Stream>::OnResponded(error_code error, bool keepAlive) {
  response_.reset();
  if (error || !keepAlive) return Close();
  ReadRequest();
}

template <class Stream>
void HttpSession<Stream>::Close() {
  // With TLS, the wait for the peer's close notice ends after 5 seconds, and the socket is closed
  // whatever the outcome. Plain TCP ends only the sending side, after the answer has been written.
  if constexpr (std::is_same_v<Stream, TlsStream>) {
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
    stream_.async_shutdown([self = this->shared_from_this()](error_code) {
      beast::get_lowest_layer(self->stream_).close();
    });
  } else {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }
}

}  // namespace atmhub
