// Path patterns, route registration errors, the cookie signer and the static path check.
#include "domira/errors.hpp"
#include "domira/server/http_app.hpp"
#include "domira/server/routes.hpp"
#include "domira/server/signer.hpp"
#include "scratch_folder.hpp"

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace domira {
namespace {

// The expected parameters carry their type as well as their value: 42 is text under {name:str} and
// an integer under {id:int}. They are compared only when the path matches.
struct PatternCase {
    std::string pattern;
    std::string path;
    bool matches;
    std::map<std::string, PathParam> params;
};

TEST(PathPattern, MatchesWholePathAndConvertsParameters) {
    auto uuid = boost::uuids::string_generator()("0f8fad5b-d9cb-469f-a165-70867728950e");
    // A str parameter needs at least one character and ends at a slash; int and float take no
    // sign, and a float with a dot needs digits on both sides; path takes slashes and may be
    // empty; uuid wants lower case and hyphens. In /{a:path}/end/{b}, b cannot hold a slash, so
    // just the last /end/ of /x/end/y/end/z fits and a is x/end/y. {1x} is no parameter and
    // matches as plain text.
    const std::vector<PatternCase> cases = {
        {"/", "/", true, {}},
        {"/", "/x", false, {}},
        {"/about", "/about", true, {}},
        {"/about", "/about/", false, {}},
        {"/about", "/abou", false, {}},
        {"/user/{name}", "/user/ada", true, {{"name", std::string("ada")}}},
        {"/user/{name}", "/user/", false, {}},
        {"/user/{name}", "/user/a/b", false, {}},
        {"/user/{name:str}", "/user/42", true, {{"name", std::string("42")}}},
        {"/item/{id:int}", "/item/42", true, {{"id", PathParam(std::int64_t{42})}}},
        {"/item/{id:int}", "/item/4x", false, {}},
        {"/item/{id:int}", "/item/-4", false, {}},
        {"/price/{p:float}", "/price/3.25", true, {{"p", PathParam(3.25)}}},
        {"/price/{p:float}", "/price/3", true, {{"p", PathParam(3.0)}}},
        {"/price/{p:float}", "/price/3.", false, {}},
        {"/price/{p:float}", "/price/.5", false, {}},
        {"/files/{rest:path}", "/files/a/b/c.txt", true, {{"rest", std::string("a/b/c.txt")}}},
        {"/files/{rest:path}", "/files/", true, {{"rest", std::string("")}}},
        {"/{a:path}/end/{b}", "/x/end/y/end/z", true,
         {{"a", std::string("x/end/y")}, {"b", std::string("z")}}},
        {"/u/{id:uuid}", "/u/0f8fad5b-d9cb-469f-a165-70867728950e", true, {{"id", PathParam(uuid)}}},
        {"/u/{id:uuid}", "/u/0F8FAD5B-D9CB-469F-A165-70867728950E", false, {}},
        {"/u/{id:uuid}", "/u/0f8fad5bd9cb469fa16570867728950e", false, {}},
        {"/v{n:int}.json", "/v12.json", true, {{"n", PathParam(std::int64_t{12})}}},
        {"/lit/{1x}", "/lit/{1x}", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " against " + c.path);
        auto result = PathPattern(c.pattern).match(c.path);
        // An assertion, as the next step reads the result: it must not go on with an empty one.
        ASSERT_EQ(result.has_value(), c.matches);
        if (c.matches) {
          EXPECT_EQ(*result, c.params);
        }
    }
}

TEST(PathPattern, NumbersTheirTypeCannotHoldAreTheKitsError) {
    // These paths fit their patterns, but the values do not fit their types: a 64-bit integer has
    // at most 19 digits, a double ends near 1.8e308, and the last value, 1e-401, is too small for
    // one. The match must throw rather than report no match or give a rounded value.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/item/{id:int}", "/item/" + std::string(30, '9')},
        {"/price/{p:float}", "/price/" + std::string(400, '9')},
        {"/price/{p:float}", "/price/0." + std::string(400, '0') + "1"},
    };
    for (const auto& [pattern, path] : cases) {
        SCOPED_TRACE(pattern + " against " + path.substr(0, 20));
        EXPECT_THROW(PathPattern(pattern).match(path), ValueError);
    }
}

TEST(Route, RejectsBadPatterns) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"about", "Routed paths must start with '/'"},
        {"", "Routed paths must start with '/'"},
        {"/x/{n:number}", "Unknown path converter 'number'"},
        {"/{a}/{a}", "Duplicated path parameter 'a' in /{a}/{a}"},
    };
    // Counted first, so that the check at the end shows that a refused pattern leaves no route
    // behind.
    auto before = routes().size();
    for (const auto& [pattern, message] : cases) {
        SCOPED_TRACE(pattern);
        try {
            // No handler is given: the pattern must be refused by this call itself.
            route(pattern);
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    EXPECT_EQ(routes().size(), before);
}

TEST(Signer, VerifiesOwnSignatureAndRejectsAlteredOnes) {
    Signer signer("k3y-of-twenty-one-chr");
    std::string id = new_session_id();
    // A session id is a UUID written as 32 hex digits without hyphens, which puts the version
    // digit at index 12.
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(id[12], '4');  // version 4

    std::string cookie = signer.sign(id);
    EXPECT_EQ(signer.unsign(cookie), id);

    std::string flipped_value = cookie;
    // The replacement depends on the character found, so the text really changes whatever the
    // random id begins with.
    flipped_value[0] = flipped_value[0] == 'a' ? 'b' : 'a';
    std::string flipped_signature = cookie;
    // A signature of 32 bytes takes 43 base64url characters, or 258 bits, so the last two bits are
    // spare. An A turned into B differs in a spare bit alone, and must still be refused.
    flipped_signature.back() = flipped_signature.back() == 'A' ? 'B' : 'A';
    // Besides the two flipped texts: a value with no signature, one with an empty signature, a
    // character too many, one missing in front, a signature made with another key, and the empty
    // text.
    const std::vector<std::string> altered = {
        flipped_value, flipped_signature, id, id + ".", cookie + "x", cookie.substr(1),
        Signer("another-key").sign(id), ""};
    for (const auto& text : altered) EXPECT_FALSE(signer.unsign(text).has_value()) << text;
    EXPECT_NE(new_session_id(), id);
}

TEST(Signer, SignsWithHmacSha256OfTheKeyEveryTime) {
    // Expected values from `openssl dgst -sha256 -hmac KEY -binary | basenc --base64url`.
    Signer signer("k3y-of-twenty-one-chr");
    for (int round = 0; round < 2; ++round) {  // the prepared key state is reused correctly
        EXPECT_EQ(signer.sign("abc"), "abc.t51pUL-6BnFDbQ0B_FtAoROZD35lQRoQ6MX1Tpby_rg");
        EXPECT_EQ(signer.sign("hello world"), "hello world.RLAh4lI3Q0PM1m42Som8xwbZE8BTG-A6eDypvbUJ5qk");
    }
    // Keys of a block and longer (hashed first), the empty text and a text of two blocks.
    std::string long_key, block_key, two_blocks;
    // SHA-256 works on blocks of 64 bytes. This key has 10 times 9, or 90 bytes, and block_key
    // exactly 64, the longest that HMAC uses without hashing it; two_blocks has 4 times 23, or 92.
    for (int i = 0; i < 10; ++i) long_key += "long-key-";
    for (int i = 0; i < 4; ++i) block_key += "0123456789abcdef";
    for (int i = 0; i < 4; ++i) two_blocks += "message-over-one-block-";
    struct Case {
        std::string key, value, signature;
    };
    const Case cases[] = {
        {long_key, "abc", "RCbrgFM6dVeY5vjIr-WhzCPQVdNzOCPalp_8ldVL1hw"},
        {long_key, two_blocks, "Wj3SFWq-r3wNL-SRYig5UQ7JUYMn-evP5hNZ2UVb6xw"},
        {block_key, "abc", "QJTpVL2j-geYJrmhNTiG7WgO5FV3x0BaGK1ABFYvLjM"},
        {"k3y-of-twenty-one-chr", "", "6J_Lvli3ajsfmiR6k5b1zTsUIFod_srQA5DolET_WAc"},
    };
    // A failure prints the key's length, which points to the row: 90, 64 or 21.
    for (const Case& c : cases) EXPECT_EQ(Signer(c.key).sign(c.value), c.value + "." + c.signature) << c.key.size();
}

TEST(SessionId, ManyAreDistinct) {
    // Ids come from a block of random bytes drawn at a time: crossing blocks keeps them unique.
    std::set<std::string> ids;
    // A set keeps equal ids once, so a single repeat would leave fewer than 500.
    for (int i = 0; i < 500; ++i) ids.insert(new_session_id());
    EXPECT_EQ(ids.size(), 500u);
}

TEST(StaticFiles, StayInsideTheDirectory) {
    test_support::ScratchFolder scratch{"domira-static"};
    const auto root = scratch / "static";  // made anew below, while served
    std::filesystem::create_directories(root / "sub");
    // The unnamed stream closes at the end of the statement, so the text is in the file before
    // anything reads it.
    std::ofstream(root / "sub" / "a.txt") << "a";
    std::ofstream(root / "top.txt") << "t";
    // A link that leads out of the root: the path etc-link/passwd has no dots to give it away, so
    // it can be refused only by following the link.
    std::filesystem::create_directory_symlink("/etc", root / "etc-link");
    std::filesystem::create_symlink("sub/a.txt", root / "inner-link");         // stays inside
    std::filesystem::create_symlink(root / "top.txt", root / "absolute-link");  // absolute, inside
    // Asserted, because without the fifo its row below would pass just as a missing file does.
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);

    // {raw path, content served or none}: the lookup by the kernel (StaticDirectory) and the
    // one by resolved paths (static_file_path, its fallback) must agree.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"top.txt", "t"},
        {"sub/a.txt", "a"},
        {"sub%2fa.txt", std::nullopt},
        {"sub%5ca.txt", std::nullopt},
        {"../top.txt", std::nullopt},
        {"sub/../../top.txt", std::nullopt},
        {"%2e%2e/%2e%2e/etc/passwd", std::nullopt},
        {"..%2f..%2fetc%2fpasswd", std::nullopt},
        {"./top.txt", std::nullopt},
        {"sub//a.txt", std::nullopt},
        {"", std::nullopt},
        {"top.txt%00.png", std::nullopt},
        {"bad%zz", std::nullopt},
        {"etc-link/passwd", std::nullopt},
        {"inner-link", "a"},
        {"absolute-link", "t"},
        {"sub", std::nullopt},   // a directory
        {"fifo", std::nullopt},  // refused without waiting for a writer
        {"missing.txt", std::nullopt},
    };
    StaticDirectory directory(root);
    // Encoded slashes and backslashes are refused, not decoded into separators, and so are a zero
    // byte and a broken escape. "./top.txt" and "sub//a.txt" name files inside the root and are
    // refused all the same: a path has one accepted spelling.
    for (const auto& [raw, content] : cases) {
        auto relative = static_relative_path(raw);
        // Either step may refuse: a raw path that gives no relative path counts as no content, and
        // so does a lookup that finds no regular file.
        EXPECT_EQ(relative ? directory.read(*relative) : std::nullopt, content) << raw;
        auto file = static_file_path(root, raw);
        EXPECT_EQ(file ? read_regular_file(*file) : std::nullopt, content) << raw;
    }
    // For a plain file the result is the path under the root as it was given.
    EXPECT_EQ(*static_file_path(root, "sub/a.txt"), root / "sub" / "a.txt");

    // The directory made anew while served (a rebuild of the assets) is found again.
    std::filesystem::remove_all(root);
    // The same StaticDirectory object is used after its folder was removed and made again under
    // the same name. A handle kept on the removed folder would find nothing in it, so the lookup
    // has to reach the new one; the changed text shows that it did.
    std::filesystem::create_directories(root);
    std::ofstream(root / "top.txt") << "new";
    EXPECT_EQ(directory.read("top.txt"), "new");
}

}  // namespace
}  // namespace domira
