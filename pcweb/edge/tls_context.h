// pcweb's TLS: the certificate chain and private key from PEM files, read
// once at start (as root, before the account is changed), TLS 1.2 at least.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <filesystem>
#include <memory>
#include <string>

namespace pcweb {

// Why a private key file may not be used: not a regular file, or readable
// or writable by its group or by others. Empty when it may.
std::string key_file_fault(const std::filesystem::path& key, int mode);

// A server context with the chain and the key, which must belong together;
// nothing, and why in error, when the files cannot be used.
std::unique_ptr<boost::asio::ssl::context> make_tls_context(const std::filesystem::path& cert,
                                                            const std::filesystem::path& key,
                                                            std::string& error);

}  // namespace pcweb
