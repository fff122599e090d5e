// A publisher for tests: a throwaway key pair, and the "signature" field it writes for a file.
#pragma once

#include "test_digest.hpp"
#include "updater/minisign_sign.hpp"
#include "updater/release_statement.hpp"

#include <vorandel_settings.hpp>

#include <optional>
#include <string>

namespace updater_test {

class TestPublisher {
 public:
  // What the statement says; unset size and digest are the file's own.
  struct Statement {
    std::string version = "1.2.0";
    std::string platform = settings::RELEASE_PLATFORM;
    std::string app = "kestrine";
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;
  };

  // The public key file's text, as UPDATE_PUBLIC_KEYS takes it.
  std::string public_key() const { return updater::minisign::public_key_file(key.public_key()); }

  // The signature file's text for `file`, whose statement is `s`.
  std::string sign(const std::string& file, const Statement& s) const {
    const updater::ReleaseStatement statement{s.app, s.platform, s.version, "vorandel-" + s.version + "-" + s.platform,
                                              s.size.value_or(file.size()), s.sha256.value_or(sha256_hex(file))};
    return updater::minisign::sign(key, updater::minisign::blake2b512(file), updater::format_statement(statement));
  }
  std::string sign(const std::string& file) const { return sign(file, Statement{}); }

  updater::minisign::SecretKey key = updater::minisign::generate_key();
};

}  // namespace updater_test
