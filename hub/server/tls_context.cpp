/*
 * Builds the server's TLS context step by step: protocol limits, certificate chain, private key,
 * then the optional client authorities. The first step found to fail puts its reason in `error`
 * and yields null, so a caller never gets a half-configured context. The certificate goes in
 * before the key because OpenSSL compares a key with the certificate already loaded. OpenSSL's
 * per-thread error queue is emptied on the failure paths that read it, so an old entry does not
 * colour a later message.
 */
#include "server/tls_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace atmhub {
namespace {

// TLS 1.2 suites with forward secrecy and authenticated encryption; TLS 1.3
// offers only such suites anyway.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

std::string OctalMode(mode_t mode) {
  char text[8];
  // The mask drops the file type bits: a regular file's 0100640 prints as "0640".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string LastOpenSslError() {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  // An empty queue means OpenSSL gave no reason, so the text supplies one.
  if (code == 0) return "not a PEM file of the expected kind";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// A pass-phrase callback that gives none: an encrypted key fails to load
// instead of prompting on the terminal.
int NoPassPhrase(char*, int, int, void* asked) {
  // `asked` points to the caller's flag when LoadPrivateKey reads the key; the context has no user
  // data set, so it is null from there.
  if (asked != nullptr) *static_cast<bool*>(asked) = true;
  return -1;
}

// Checks the file's mode before reading it, then parses the key and gives it to the context. The
// certificate must already be loaded for a mismatch to show here.
bool LoadPrivateKey(SSL_CTX* context, const std::string& file, const std::string& certificateFile,
                    std::string& error) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    error = "the private key " + file + " cannot be read: " + std::strerror(errno);
    return false;
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    error = "the private key " + file + " has mode " + OctalMode(st.st_mode) +
            ": group or others may read it; make it the owner's only (chmod 600 " + file + ")";
    return false;
  }
  FILE* in = std::fopen(file.c_str(), "r");
  if (in == nullptr) {
    error = "the private key " + file + " cannot be read: " + std::strerror(errno);
    return false;
  }
  // Set by NoPassPhrase, it tells an encrypted key from a damaged one; both come back as null.
  bool asked = false;
  EVP_PKEY* key = PEM_read_PrivateKey(in, nullptr, NoPassPhrase, &asked);
  std::fclose(in);
  if (key == nullptr) {
    error = asked ? "the private key " + file + " is encrypted; give the key without a pass phrase (atmhub never asks for one)"
                  : "the private key " + file + " cannot be used: " + LastOpenSslError();
    ERR_clear_error();
    return false;
  }
  const int used = SSL_CTX_use_PrivateKey(context, key);
  // The context holds its own reference after success, so ours is released either way.
  EVP_PKEY_free(key);
  if (used != 1) {
    // Peeked before LastOpenSslError, which empties the queue.
    const bool mismatch = ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH;
    error = mismatch ? "the private key " + file + " does not belong to the certificate " + certificateFile
                     : "the private key " + file + " cannot be used: " + LastOpenSslError();
    ERR_clear_error();
    return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<ssl::context> MakeTlsContext(const std::string& certificateFile, const std::string& privateKeyFile,
                                             const std::string& clientCaFile, std::string& error) {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::single_dh_use);
  // The floor is TLS 1.2; the cipher list below governs that version only, as TLS 1.3 suites are
  // configured separately.
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(native, kTls12Ciphers);
  SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_default_passwd_cb(native, NoPassPhrase);
  error_code ec;
  context->use_certificate_chain_file(certificateFile, ec);
  if (ec) {
    error = "cannot use the certificate " + certificateFile + ": " + ec.message();
    return nullptr;
  }
  if (!LoadPrivateKey(native, privateKeyFile, certificateFile, error)) return nullptr;
  // Catches a key of another type than the certificate, say EC against RSA: OpenSSL files it in a
  // separate slot, so loading it raises no mismatch.
  if (SSL_CTX_check_private_key(native) != 1) {
    ERR_clear_error();
    error = "the private key " + privateKeyFile + " does not belong to the certificate " + certificateFile;
    return nullptr;
  }
  if (!clientCaFile.empty()) {
    // The file is read twice: for the names the server announces to clients, and for the
    // certificates it verifies them against.
    STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(clientCaFile.c_str());
    if (names == nullptr || SSL_CTX_load_verify_locations(native, clientCaFile.c_str(), nullptr) != 1) {
      if (names != nullptr) sk_X509_NAME_pop_free(names, X509_NAME_free);
      error = "cannot use the client authorities " + clientCaFile + ": " + LastOpenSslError();
      return nullptr;
    }
    // The context takes ownership of `names`, so only the failure path above frees it.
    SSL_CTX_set_client_CA_list(native, names);
    // SSL_VERIFY_PEER alone would still let in a client that sends no certificate; the second flag
    // fails that handshake.
    SSL_CTX_set_verify(native, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  return context;
}

}  // namespace atmhub
