#include "domira/server/stalled_connections.hpp"

#include "domira/server/socket_end.hpp"

namespace domira {

StalledConnections::StalledConnections(boost::asio::io_context& loop, std::chrono::seconds limit)
    : timer_(std::in_place, loop), limit_(static_cast<std::uint64_t>(limit.count())) {}

StalledConnections::Watch::Watch(StalledConnections& owner, boost::asio::ip::tcp::socket& socket)
    : owner_(owner), socket_(&socket), next_(owner.first_) {
    if (next_ != nullptr) next_->previous_ = this;
    owner_.first_ = this;
    if (!owner_.ticking_) {
        owner_.ticking_ = true;
        owner_.tick();
    }
}

StalledConnections::Watch::~Watch() {
    if (previous_ != nullptr) previous_->next_ = next_;
    else owner_.first_ = next_;
    if (next_ != nullptr) next_->previous_ = previous_;
}

void StalledConnections::close_all() {
    for (Watch* watch = first_; watch != nullptr; watch = watch->next_) {
        if (watch->socket_ == nullptr) continue;
        end_socket(*watch->socket_);
    }
}

void StalledConnections::tick() {
    if (first_ == nullptr || !timer_) {  // nothing to watch: the timer rests until a connection comes
        ticking_ = false;
        return;
    }
    for (Watch* watch = first_; watch != nullptr; watch = watch->next_) {
        if (watch->socket_ == nullptr || watch->since_ == Watch::idle) continue;
        if (now_ - watch->since_ <= watch->limit_) continue;
        end_socket(*watch->socket_);  // its operation ends with an error or end of stream
        watch->since_ = Watch::idle;
    }
    timer_->expires_after(std::chrono::seconds(1));
    // A wait cancelled by stop() or by this object's end must not touch it.
    timer_->async_wait([this](boost::system::error_code ec) {
        if (ec) return;
        ++now_;
        tick();
    });
}

}  // namespace domira
