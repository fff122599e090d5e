#include "domira/server/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace domira {
namespace {

// One deflate state per thread and level, reset between uses: setting up a fresh state
// allocates and touches a few hundred kilobytes, which costs more than compressing a page.
class Deflater {
public:
    explicit Deflater(int level) : level_(level) {
        // 15 window bits + 16 selects the gzip wrapper.
        if (deflateInit2(&stream_, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater() { deflateEnd(&stream_); }

    int level() const { return level_; }

    std::string compress(std::string_view data) {
        if (deflateReset(&stream_) != Z_OK) throw std::runtime_error("deflateReset failed");
        std::string out(deflateBound(&stream_, data.size()) + 32, '\0');
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        stream_.avail_in = static_cast<uInt>(data.size());
        stream_.next_out = reinterpret_cast<Bytef*>(out.data());
        stream_.avail_out = static_cast<uInt>(out.size());
        int status = deflate(&stream_, Z_FINISH);
        out.resize(stream_.total_out);
        if (status != Z_STREAM_END) throw std::runtime_error("gzip compression failed");
        return out;
    }

private:
    int level_;
    z_stream stream_{};
};

}  // namespace

std::string gzip_compress(std::string_view data, int level) {
    thread_local std::unique_ptr<Deflater> deflater;
    if (!deflater || deflater->level() != level) deflater = std::make_unique<Deflater>(level);
    return deflater->compress(data);
}

DeflatedRun deflate_run(std::string_view text, int level) {
    z_stream stream{};
    // Negative window bits: raw deflate, without a wrapper of its own.
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    DeflatedRun run;
    run.blocks.resize(deflateBound(&stream, text.size()) + 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(run.blocks.data());
    stream.avail_out = static_cast<uInt>(run.blocks.size());
    // A sync flush ends the blocks on a byte boundary without marking the last block.
    const int status = deflate(&stream, Z_SYNC_FLUSH);
    run.blocks.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_OK || stream.avail_in != 0) throw std::runtime_error("deflate of a run failed");
    run.crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    run.size = text.size();
    return run;
}

GzipMember::GzipMember() : crc_(crc32(0L, Z_NULL, 0)) {
    // Magic, deflate, no flags, no time, no extra flags, operating system unknown.
    out_.assign("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
}

void GzipMember::add(const DeflatedRun& run) {
    out_.append(run.blocks);
    crc_ = crc32_combine(crc_, run.crc, static_cast<z_off_t>(run.size));
    size_ += run.size;
}

namespace {
void append_le(std::string& out, unsigned long value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
}  // namespace

void GzipMember::add_stored(std::string_view text) {
    // Stored blocks (not last) of at most 65,535 bytes, each starting on a byte boundary.
    do {
        const std::size_t length = std::min<std::size_t>(text.size(), 65535);
        out_.push_back('\0');
        append_le(out_, length, 2);
        append_le(out_, ~length & 0xFFFF, 2);
        out_.append(text.substr(0, length));
        crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(length));
        size_ += length;
        text.remove_prefix(length);
    } while (!text.empty());
}

std::string GzipMember::finish() {
    out_.append("\x01\x00\x00\xff\xff", 5);  // an empty stored block, the last one
    append_le(out_, crc_, 4);
    append_le(out_, size_ & 0xFFFFFFFFu, 4);
    return std::move(out_);
}

}  // namespace domira
