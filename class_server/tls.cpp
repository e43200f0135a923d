/*
 * Builds the TLS context from the two PEM files; the first that fails leaves its name and the
 * library's reason in error and ends the attempt.
 */
#include "class_server/tls.h"

namespace klackk::class_server {

std::optional<boost::asio::ssl::context> tlsContext(const std::string& certificate, const std::string& key,
                                                    std::string& error) {
    namespace ssl = boost::asio::ssl;
    std::optional<ssl::context> context(std::in_place, ssl::context::tls_server);
    // TLS 1.2 and later alone, as today's browsers speak it.
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    boost::system::error_code failed;
    context->use_certificate_chain_file(certificate, failed);
    if (failed) {
        error = "the certificate " + certificate + " cannot be used: " + failed.message();
        return std::nullopt;
    }
    // Loaded after the certificate, so that OpenSSL also checks that the two belong together: a
    // key of another certificate fails here and not at a handshake.
    context->use_private_key_file(key, ssl::context::pem, failed);
    if (failed) {
        error = "the key " + key + " cannot be used: " + failed.message();
        return std::nullopt;
    }
    return context;
}

}  // namespace klackk::class_server
