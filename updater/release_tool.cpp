// The publisher's tool for release statements (scripts/dist runs it):
//
//   vorandel_release sign --secret-key KEY --app-id ID --platform P --version V FILE
//       writes FILE.minisig: FILE signed with KEY in minisign's format, its trusted comment
//       the release statement (app id, platform, version, file name, size, SHA-256). An
//       encrypted key's password comes from $SIGNING_KEY_PASSWORD or, when that is unset,
//       from the terminal.
//   vorandel_release verify --public-key PUB [--public-key PUB...] --app-id ID --platform P --version V FILE SIG
//       checks SIG as the program checks a download: exit status 0 when it is accepted.
#include "file_facts.hpp"
#include "minisign_sign.hpp"
#include "release_check.hpp"
#include "release_statement.hpp"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

namespace {

using namespace updater;
namespace fs = std::filesystem;

struct Arguments {
  std::map<std::string, std::vector<std::string>> options;
  std::vector<std::string> files;
};

int usage() {
  std::cerr << "usage: vorandel_release sign --secret-key KEY --app-id ID --platform P --version V FILE\n"
               "       vorandel_release verify --public-key PUB... --app-id ID --platform P --version V FILE SIG\n";
  return 2;
}

// "--name value" pairs (a name may be repeated) and the files.
Arguments parse(int argc, char** argv) {
  Arguments args;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (!a.starts_with("--")) {
      args.files.push_back(a);
    } else if (i + 1 < argc) {
      args.options[a.substr(2)].push_back(argv[++i]);
    } else {
      throw std::runtime_error(a + " needs a value");
    }
  }
  return args;
}

std::string one(const Arguments& args, const std::string& name) {
  auto it = args.options.find(name);
  if (it == args.options.end() || it->second.size() != 1) throw std::runtime_error("give --" + name + " once");
  return it->second.front();
}

std::string read_text(const fs::path& p, std::size_t limit = 1 << 20) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (text.size() > limit) throw std::runtime_error(p.string() + " is too large");
  return text;
}

// The password of an encrypted key: $SIGNING_KEY_PASSWORD, or typed on the terminal unseen.
std::string password() {
  if (const char* p = std::getenv("SIGNING_KEY_PASSWORD")) return p;
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (!tty) throw std::runtime_error("the secret key is encrypted: set SIGNING_KEY_PASSWORD or run on a terminal");
  std::fputs("password of the secret key: ", tty);
  std::fflush(tty);
  termios old{};
  const bool quiet = tcgetattr(fileno(tty), &old) == 0;
  if (quiet) {
    termios silent = old;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fileno(tty), TCSAFLUSH, &silent);
  }
  std::string pass;
  for (int c; (c = std::fgetc(tty)) != EOF && c != '\n';) pass += static_cast<char>(c);
  if (quiet) tcsetattr(fileno(tty), TCSAFLUSH, &old);
  std::fputs("\n", tty);
  std::fclose(tty);
  return pass;
}

FileFacts facts_of(const fs::path& file) {
  auto facts = read_file_facts(file);
  if (!facts) throw std::runtime_error("cannot read " + file.string());
  return *facts;
}

int sign(const Arguments& args) {
  if (args.files.size() != 1) return usage();
  const fs::path file = args.files.front();
  const minisign::SecretKey key = minisign::read_secret_key(read_text(one(args, "secret-key")), password);
  const FileFacts facts = facts_of(file);
  const std::string statement = format_statement(ReleaseStatement{one(args, "app-id"), one(args, "platform"),
                                                                  one(args, "version"), file.filename().string(),
                                                                  facts.size, facts.sha256});
  const fs::path out = file.string() + ".minisig";
  std::ofstream(out, std::ios::binary | std::ios::trunc) << minisign::sign(key, facts.blake2b, statement);
  if (!fs::exists(out)) throw std::runtime_error("cannot write " + out.string());
  std::cout << "signed " << file.string() << " with key " << minisign::key_id_text(key.id) << ": " << statement
            << "\n";
  return 0;
}

int verify(const Arguments& args) {
  if (args.files.size() != 2) return usage();
  std::vector<minisign::PublicKey> keys;
  auto it = args.options.find("public-key");
  if (it == args.options.end()) throw std::runtime_error("give --public-key (once per key file)");
  for (const std::string& f : it->second) {
    std::string error;
    auto some = minisign::parse_public_keys(read_text(f), error);
    if (!some || some->empty()) throw std::runtime_error(f + ": " + (some ? "no key" : error));
    keys.insert(keys.end(), some->begin(), some->end());
  }
  const std::string version = one(args, "version");
  const ReleaseExpectation expected{one(args, "app-id"), one(args, "platform"), version, "0"};
  auto reason = check_release(boost::json::value(read_text(args.files[1], minisign::MAX_SIGNATURE_TEXT)), keys,
                              expected, facts_of(args.files[0]));
  if (reason) {
    std::cerr << "vorandel_release: " << args.files[0] << " is refused: " << *reason << "\n";
    return 1;
  }
  std::cout << "verified " << args.files[0] << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  try {
    const std::string command = argv[1];
    const Arguments args = parse(argc, argv);
    if (command == "sign") return sign(args);
    if (command == "verify") return verify(args);
    return usage();
  } catch (const std::exception& e) {
    std::cerr << "vorandel_release: " << e.what() << "\n";
    return 1;
  }
}
