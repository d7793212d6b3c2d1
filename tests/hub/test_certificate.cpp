/*
 * Makes a P-256 key, puts its public half in an X.509 certificate signed with that same key, and
 * writes both as PEM files. Each OpenSSL object sits in an owning pointer, so an early return
 * frees whatever was made before it. The fields and extensions are filled in before signing,
 * because the signature covers the certificate as it stands at that moment.
 */
#include "test_certificate.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace hub_testing {
namespace {

// The deleter is the type of a captureless lambda, which C++20 can default-construct, so an Owned
// needs only the raw pointer. A null pointer is never passed to Free.
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

// The file is closed even when `write` fails, since fclose stands left of the &&. Buffered text
// may reach the disk only then, so a failed close counts as a failed write.
bool WritePem(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool ok = write(file) == 1;
  return std::fclose(file) == 0 && ok;
}

}  // namespace

bool MakeTestCertificate(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile,
                         std::string& error) {
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
  Owned<X509, X509_free> certificate(X509_new());
  if (!key || !certificate) {
    error = "cannot make a key";
    return false;
  }
  // The version field counts from zero: 2 means X.509 v3, the version that may carry extensions.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
  X509_set_pubkey(certificate.get(), key.get());
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("atmhub test"), -1, -1,
                             0);
  // Issuer and subject are the same name, as a self-signed certificate needs.
  X509_set_issuer_name(certificate.get(), name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
  Owned<X509_EXTENSION, X509_EXTENSION_free> names(
      X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"));
  Owned<X509_EXTENSION, X509_EXTENSION_free> basic(
      X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, "critical,CA:TRUE"));
  // X509_add_ext stores a copy, so `names` and `basic` still free their own objects. X509_sign
  // returns the signature's size, hence the test for zero rather than for 1.
  if (!names || !basic || !X509_add_ext(certificate.get(), names.get(), -1) ||
      !X509_add_ext(certificate.get(), basic.get(), -1) || !X509_sign(certificate.get(), key.get(), EVP_sha256())) {
    error = "cannot sign the certificate";
    return false;
  }
  if (!WritePem(certificateFile, [&](FILE* f) { return PEM_write_X509(f, certificate.get()); }) ||
      !WritePem(keyFile, [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); })) {
    error = "cannot write the PEM files";
    return false;
  }
  // A key file others may read is refused by the hub.
  std::error_code ignored;
  std::filesystem::permissions(keyFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               ignored);
  return true;
}

}  // namespace hub_testing
