#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace domira {

// The text compressed as one gzip member. Level 1: pages differ per request (they carry the
// page's identity number), so they are compressed on every request, and the fastest level
// keeps that cheap while text still shrinks several times.
std::string gzip_compress(std::string_view data, int level = 1);

// A constant run of text compressed once: raw deflate blocks that end on a byte boundary and
// are not the last of a stream, so they can stand anywhere in a gzip member.
struct DeflatedRun {
    std::string blocks;
    unsigned long crc = 0;  // CRC-32 of the text
    std::size_t size = 0;   // length of the text
};
DeflatedRun deflate_run(std::string_view text, int level = 6);

// Builds one gzip member from constant runs, compressed once, and short texts between them,
// stored as they are. Add the pieces in order, then take the member.
class GzipMember {
public:
    GzipMember();
    void add(const DeflatedRun& run);
    void add_stored(std::string_view text);
    std::string finish();

private:
    std::string out_;
    unsigned long crc_;
    std::size_t size_ = 0;
};

}  // namespace domira
