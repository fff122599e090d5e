// The payload of a Windows program found behind an Authenticode signature, which signing
// appends after it (hub/resources/signed_image.hpp). The image here is a bare PE32+ header;
// a program really signed with osslsigncode starts under wine in tests/wine.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "hub/resources/payload.hpp"
#include "platform/process.hpp"
#include "scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace hub::resources;

constexpr std::size_t kPeAt = 0x40, kOptional = kPeAt + 24, kSecurityEntry = kOptional + 112 + 4 * 8;

void put_le32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// The headers of a PE32+ image with 16 data directories, then some "code".
std::string pe_image() {
  std::string b(0x200, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  put_le32(b, 0x3C, kPeAt);
  b.replace(kPeAt, 4, std::string("PE\0\0", 4));
  b[kOptional] = 0x0B;
  b[kOptional + 1] = 0x02;
  put_le32(b, kOptional + 108, 16);
  return b + "code of the program";
}

class SignedImage : public ::testing::Test {
 protected:
  test_support::ScratchFolder work{"hub-signed"};

  // The image packaged with one member, as the build writes it.
  std::string packaged() {
    std::ofstream(work / "program", std::ios::binary) << pe_image();
    std::ofstream(work / "tool.tcl", std::ios::binary) << "puts signed\n";
    std::ofstream(work / "members") << "tool.tcl\t" << (work / "tool.tcl").string() << "\n";
    auto r = platform::run_capture(std::string(CMAKE_COMMAND) + " -DPROGRAM=" + (work / "program").string() +
                                   " -DMEMBERS=" + (work / "members").string() + " -DOUTPUT=" +
                                   (work / "packaged").string() + " -P " + PACK_SCRIPT + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream in(work / "packaged", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // What signing does: zero bytes up to a multiple of 8, the certificate table, the directory.
  static std::string signed_copy(std::string image, std::uint32_t table_size = 1500) {
    image.append((8 - image.size() % 8) % 8, '\0');
    put_le32(image, kSecurityEntry, static_cast<std::uint32_t>(image.size()));
    put_le32(image, kSecurityEntry + 4, table_size);
    return image + std::string(table_size, '\x30');
  }

  std::optional<Payload> read(const std::string& bytes) {
    std::ofstream(work / "exe", std::ios::binary | std::ios::trunc) << bytes;
    return Payload::read(work / "exe");
  }
};

TEST_F(SignedImage, PayloadIsFoundBeforeTheSignatureWhateverThePadding) {
  const std::string image = packaged();
  for (std::size_t extra = 0; extra < 8; ++extra) {
    // A longer program moves the payload's end to every offset modulo 8.
    std::string shifted = image;
    shifted.insert(pe_image().size(), std::string(extra, 'x'));
    auto plain = read(shifted);
    ASSERT_TRUE(plain);
    auto p = read(signed_copy(shifted));
    ASSERT_TRUE(p) << extra;
    EXPECT_EQ(p->build_id(), plain->build_id());
    ASSERT_EQ(p->members().size(), 1u);
    std::ostringstream out;
    p->copy(p->members()[0], out);
    EXPECT_EQ(out.str(), "puts signed\n");
  }
}

TEST_F(SignedImage, OnlyATableAtTheEndOfAPeImageIsSkipped) {
  const std::string image = packaged();
  std::string not_at_end = signed_copy(image);
  put_le32(not_at_end, kSecurityEntry + 4, 1000);  // the table claims less than follows
  std::string not_pe = signed_copy(image);
  not_pe[0] = 'X';
  EXPECT_FALSE(read(not_at_end));
  EXPECT_FALSE(read(not_pe));
  EXPECT_TRUE(read(image)) << "an unsigned image reads as before";
}

}  // namespace
