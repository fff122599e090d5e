// The check that only the publisher's releases run: the version reply's "signature" field
// (a minisign signature file's text) against the program's public keys, and its release
// statement (release_statement.hpp) against the program and the downloaded file.
#pragma once

#include "file_facts.hpp"
#include "minisign.hpp"

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <vector>

namespace updater {

// What the release must be.
struct ReleaseExpectation {
  std::string app_id;             // the program's own ("kestrine")
  std::string platform;           // the program's own (settings::RELEASE_PLATFORM)
  std::string announced_version;  // the reply's "version"
  std::string current_version;    // the running program's APP_VERSION
};

// Nothing when the release is verified; otherwise why not, as a text for the console line.
std::optional<std::string> check_release(const boost::json::value& signature,
                                         const std::vector<minisign::PublicKey>& keys,
                                         const ReleaseExpectation& expected, const FileFacts& file);

// The public keys built into the program (the build setting UPDATE_PUBLIC_KEYS).
std::vector<minisign::PublicKey> built_in_public_keys();

}  // namespace updater
