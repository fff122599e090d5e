/*
 * Decides whether a downloaded file is the announced release, and supplies the built-in keys for
 * that decision. check_release goes from the signature to the signed statement and then to the
 * file's facts, returning the first objection as text, or nothing when the file is accepted.
 */
#include "release_check.hpp"

#include "release_statement.hpp"
#include "version.hpp"

#include <vorandel_settings.hpp>

#include <stdexcept>

namespace updater {

std::optional<std::string> check_release(const boost::json::value& signature,
                                         const std::vector<minisign::PublicKey>& keys,
                                         const ReleaseExpectation& expected, const FileFacts& file) {
  if (!signature.is_string() || signature.get_string().empty()) return "版本信息中没有签名";
  std::string error;
  auto sig = minisign::parse_signature(signature.get_string(), error);
  if (!sig) return "签名格式无效（" + error + "）";
  const minisign::PublicKey* key = minisign::find_key(keys, sig->key_id);
  if (!key) return "签名所用的密钥 " + minisign::key_id_text(sig->key_id) + " 不在本程序的公钥中";
  // Both signatures must hold before the trusted comment is parsed, since everything below relies
  // on what the statement says.
  switch (minisign::verify(*sig, *key, file.blake2b)) {
    case minisign::Verdict::file_mismatch: return "签名与下载的文件不符";
    case minisign::Verdict::comment_mismatch: return "发布声明的签名无效";
    case minisign::Verdict::valid: break;
  }
  auto statement = parse_statement(sig->trusted_comment, error);
  if (!statement) return "发布声明无效（" + error + "）";
  if (statement->app_id != expected.app_id)
    return "发布声明属于应用 " + statement->app_id + "，不是 " + expected.app_id;
  if (statement->platform != expected.platform)
    return "发布声明属于平台 " + statement->platform + "，不是 " + expected.platform;
  const VersionValue signed_version = _parse_version(statement->version);
  // The VersionValue{0} test is needed on its own: if both texts parsed to that value, the
  // comparison alone would let them pass as equal.
  if (signed_version == VersionValue{0} || signed_version != _parse_version(expected.announced_version))
    return "发布声明的版本 " + statement->version + " 与版本信息的版本 " + expected.announced_version + " 不符";
  // A valid signature is not enough: the signed version must also count as newer than the running
  // one, so an earlier release with its genuine signature is refused.
  if (!_is_newer(statement->version, expected.current_version))
    return "发布声明的版本 " + statement->version + " 不比当前版本 " + expected.current_version + " 新";
  if (statement->size != file.size)
    return "文件大小 " + std::to_string(file.size) + " 字节与发布声明的 " + std::to_string(statement->size) + " 字节不符";
  if (statement->sha256 != file.sha256) return "文件的 SHA-256 与发布声明不符";
  return std::nullopt;
}

// Parses the setting on each call. A bad key throws, while a list without keys does not;
// check_release then finds no key for any signature and refuses it.
std::vector<minisign::PublicKey> built_in_public_keys() {
  std::string error;
  auto keys = minisign::parse_public_keys(settings::UPDATE_PUBLIC_KEYS, error);
  // The build checks the setting (cmake/settings.cmake); a key it let through is a build fault.
  if (!keys) throw std::logic_error("UPDATE_PUBLIC_KEYS: " + error);
  return *keys;
}

}  // namespace updater
