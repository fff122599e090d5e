// The payload of the packaged program: the files it carries, appended to its executable.
//
// Layout of a packaged executable (written by cmake/pack_payload.cmake):
//   the program as linked | the members' bytes, one after another | index | trailer
//   [| an Authenticode signature, appended when the Windows program is signed (signed_image.hpp)]
// index:   one line per member, "<size> <digest> <name>\n", in the order of the bytes; the
//          digest is the SHA-256 of the member's file as unpacked (64 lower-case hex digits),
//          so that a file can be checked whatever form its bytes take in the payload; a name is
//          a relative path with "/" between its parts
// trailer: exactly TRAILER_SIZE bytes of ASCII text,
//          "VORANDEL-PAYLOAD-2 <build id: 16 hex digits> <members' bytes: 12 digits> <index bytes: 8 digits>\n"
// The build id is a hash of the index, which holds every member's digest: two builds that carry
// the same files have the same id, and a build that carries different files has another one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace hub::resources {

inline constexpr std::size_t TRAILER_SIZE = 58;
inline constexpr const char* TRAILER_MAGIC = "VORANDEL-PAYLOAD-2 ";
// Bounds that a payload is held to before anything is written from it.
inline constexpr std::size_t MAX_INDEX_BYTES = 1 << 20;
inline constexpr std::size_t MAX_MEMBERS = 10000;
inline constexpr std::size_t MAX_NAME_BYTES = 200;
inline constexpr std::size_t DIGEST_DIGITS = 64;

// The payload is present but cannot be read as one (damaged or cut short).
struct PayloadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Member {
  std::string name;          // relative path, parts separated by "/"
  std::uint64_t offset = 0;  // from the start of the executable
  std::uint64_t size = 0;
  std::string digest;        // SHA-256 of the file's content, lower-case hex
};

class Payload {
 public:
  // The payload of `executable`: nothing when the file carries none (an unpackaged build),
  // PayloadError when its trailer is there but the rest does not hold together.
  static std::optional<Payload> read(const std::filesystem::path& executable);

  const std::filesystem::path& executable() const { return executable_; }
  const std::string& build_id() const { return build_id_; }
  const std::vector<Member>& members() const { return members_; }
  const std::string& index() const { return index_; }

  // Copies the bytes of `member` to `out`; PayloadError when the executable no longer holds
  // them.
  void copy(const Member& member, std::ostream& out) const;

 private:
  std::filesystem::path executable_;
  std::string build_id_;
  std::string index_;
  std::vector<Member> members_;
};

// Whether `name` may name a member: "/"-separated parts of letters, digits and ".-_+", no
// part empty, "." or "..", within MAX_NAME_BYTES.
bool valid_member_name(const std::string& name);

}  // namespace hub::resources
