#include "domira/server/gzip.hpp"

#include <zlib.h>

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

}  // namespace domira
