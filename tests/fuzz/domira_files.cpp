// Request targets for the static mount and "/resource", answered by the HTTP application
// over a small tree that holds links leading inside and outside the static directory, a
// sibling directory whose name starts like it, and a FIFO. The static mount may only ever
// serve the file that the decoded path names inside the directory (text from outside is a
// finding); "/resource" only regular files, each with its own content. "@ROOT@" in the
// input stands for the tree's folder, which is made anew for each run of the target.
#include "fuzz_support.hpp"

#include "domira/server/http_app.hpp"
#include "kit_fixture.hpp"
#include "scratch_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SECRET = "SECRET-OUTSIDE-THE-STATIC-DIRECTORY";

struct Tree {
    test_support::ScratchFolder folder{"vorandel-fuzz-files"};  // throws when it cannot be made
    fs::path root = folder.path();
    fs::path static_dir = root / "static";

    Tree() {
        fs::create_directories(static_dir / "sub" / "deeper");
        fs::create_directories(root / "static-sibling");
        write(static_dir / "a.txt", "public a");
        write(static_dir / "sub" / "b.txt", "public b");
        write(static_dir / "sub" / "deeper" / "c.txt", "public c");
        write(static_dir / "name with %25 and space.txt", "public d");
        write(root / "secret.txt", std::string(SECRET));
        write(root / "static-sibling" / "x.txt", std::string(SECRET));
        fs::create_symlink("a.txt", static_dir / "link_in");
        fs::create_symlink("sub", static_dir / "link_sub");
        fs::create_symlink("../secret.txt", static_dir / "link_out");
        fs::create_symlink("..", static_dir / "link_parent");
        fs::create_symlink("../static-sibling/x.txt", static_dir / "sub" / "link_sibling");
        fs::create_symlink(static_dir / "a.txt", static_dir / "abs_in");
        fs::create_symlink(root / "secret.txt", static_dir / "abs_out");
        fs::create_symlink(root, static_dir / "abs_root");
        ::mkfifo((static_dir / "fifo").c_str(), 0600);
    }
    static void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
};

std::optional<std::string> content_of(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool inside(const fs::path& directory, const fs::path& file) {
    std::error_code ec;
    auto root = fs::weakly_canonical(directory, ec);
    auto real = fs::weakly_canonical(file, ec);
    if (ec) return false;
    auto [r, f] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    return r == root.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Tree tree;
    static domira::HttpApp app([] {
        domira::AppSettings settings;
        settings.static_directory = tree.static_dir;
        settings.secret_key = "fuzz";
        return settings;
    }());

    std::string target(reinterpret_cast<const char*>(data), size);
    for (std::size_t at; (at = target.find("@ROOT@")) != std::string::npos;)
        target.replace(at, 6, tree.root.string());
    if (target.find('\0') != std::string::npos) return 0;  // not a request line

    // As the transport makes a Request of the wire request.
    domira::Request request;
    request.method = "GET";
    request.target = target;
    std::string_view raw_path = request.target;
    raw_path = raw_path.substr(0, raw_path.find('?'));
    request.path = domira::percent_decode(raw_path).value_or(std::string(raw_path));
    if (request.path.empty() || request.path.front() != '/') request.path.insert(0, "/");

    const bool is_static = request.path.starts_with("/static/");
    const bool is_resource = request.path.starts_with("/resource/");
    // Resources are any file by path: keep the fuzzer inside the tree.
    if (is_resource && !request.path.substr(9).starts_with(tree.root.string())) return 0;
    if (!is_static && !is_resource) return 0;

    domira::Response response = domira::testing::await_on_loop(app.handle(request));
    if (response.status != 200) return 0;
    const std::string body = response.spliced ? response.spliced->text() : response.body;

    if (is_static) {
        fuzz::require(body.find(SECRET) == std::string::npos, "[" + target + "] served a file from outside");
        const fs::path named = tree.static_dir / request.path.substr(8);
        fuzz::require(inside(tree.static_dir, named) && content_of(named) == body,
                      "[" + target + "] served something else than " + named.string());
    } else {
        const fs::path named = request.path.substr(9);
        fuzz::require(content_of(named) == body, "[" + target + "] served something else than " + named.string());
    }
    return 0;
}
