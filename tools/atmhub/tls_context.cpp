#include "tls_context.h"

#include <openssl/ssl.h>

namespace atmhub {

std::shared_ptr<ssl::context> MakeTlsContext(const std::string& certificateFile, const std::string& privateKeyFile,
                                             std::string& error) {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::single_dh_use);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  error_code ec;
  context->use_certificate_chain_file(certificateFile, ec);
  if (ec) {
    error = "cannot use the certificate " + certificateFile + ": " + ec.message();
    return nullptr;
  }
  context->use_private_key_file(privateKeyFile, ssl::context::pem, ec);
  if (ec) {
    error = "cannot use the private key " + privateKeyFile + ": " + ec.message();
    return nullptr;
  }
  if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
    error = "the private key " + privateKeyFile + " does not belong to the certificate " + certificateFile;
    return nullptr;
  }
  return context;
}

}  // namespace atmhub
