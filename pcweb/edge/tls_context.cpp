// The TLS context of pcweb's https and wss, from the teacher's PEM files.
#include "pcweb/edge/tls_context.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace pcweb {

namespace {

// PEM files of a certificate chain or a key are a few kB; this is plenty.
constexpr std::size_t kMaxPemFile = 1024 * 1024;

// ECDHE with AES-GCM or ChaCha20-Poly1305, for ECDSA and RSA certificates.
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// Reads the whole file through one descriptor; mode gets its permission bits.
bool read_file(const std::filesystem::path& path, std::string& text, mode_t& mode, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = "cannot read " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            static_cast<std::size_t>(st.st_size) <= kMaxPemFile;
  if (!ok) error = path.string() + " is not a PEM file of at most 1 MiB";
  mode = st.st_mode;
  text.assign(ok ? static_cast<std::size_t>(st.st_size) : 0U, '\0');
  std::size_t got = 0;
  while (ok && got < text.size()) {
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot read " + path.string() + (n < 0 ? std::string(": ") + std::strerror(errno) : "");
      ok = false;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  return ok;
}

}  // namespace

std::string key_file_fault(const std::filesystem::path& key, int mode) {
  if (!S_ISREG(static_cast<mode_t>(mode))) return key.string() + " is not a regular file";
  if ((mode & (S_IRWXG | S_IRWXO)) != 0) {
    return "the private key " + key.string() +
           " may be read by others than its owner: make it so only the owner can (chmod 600)";
  }
  return {};
}

std::unique_ptr<boost::asio::ssl::context> make_tls_context(const std::filesystem::path& cert,
                                                            const std::filesystem::path& key,
                                                            std::string& error) {
  namespace ssl = boost::asio::ssl;
  std::string chain, private_key;
  mode_t cert_mode = 0, key_mode = 0;
  if (!read_file(key, private_key, key_mode, error)) return nullptr;
  if (error = key_file_fault(key, static_cast<int>(key_mode)); !error.empty()) return nullptr;
  if (!read_file(cert, chain, cert_mode, error)) return nullptr;
  auto context = std::make_unique<ssl::context>(ssl::context::tls_server);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_compression |
                       ssl::context::single_dh_use);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  // TLS 1.2 only with forward secrecy and an AEAD cipher, in the server's
  // order: no CBC suite (LUCKY13 and its kin), no RSA key exchange. TLS 1.3
  // has only such suites anyway.
  SSL_CTX_set_options(context->native_handle(), SSL_OP_CIPHER_SERVER_PREFERENCE);
  if (SSL_CTX_set_cipher_list(context->native_handle(), kTls12Suites) != 1) {
    error = "the TLS library knows none of pcweb's TLS 1.2 suites";
    return nullptr;
  }
  boost::system::error_code ec;
  context->use_certificate_chain(boost::asio::buffer(chain), ec);
  if (ec) {
    error = "cannot use the certificate " + cert.string() + ": " + ec.message();
    return nullptr;
  }
  context->use_private_key(boost::asio::buffer(private_key), ssl::context::pem, ec);
  // The key's text is not kept longer than needed.
  OPENSSL_cleanse(private_key.data(), private_key.size());
  if (ec) {
    error = "cannot use the private key " + key.string() + ": " + ec.message();
    return nullptr;
  }
  if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
    error = "the private key " + key.string() + " does not belong to the certificate " + cert.string();
    return nullptr;
  }
  return context;
}

}  // namespace pcweb
