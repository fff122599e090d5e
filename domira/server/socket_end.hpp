#pragma once
// Ending a socket that a task of its own is still reading, writing or accepting on.
//
// The socket is shut down, never closed, from outside that task: the shutdown wakes its
// operation (a read sees end of stream, a write or accept an error) and the task closes the
// socket when the operation has returned. A close would free the descriptor's number while
// the kernel may still be running the operation (io_uring hands some to worker threads that
// look the number up when they start): a socket opened meanwhile takes that number, and the
// old task accepts or reads on it. Measured: a stopped server's accept took the first
// connection of the server started after it.
#include <boost/asio/ip/tcp.hpp>

#include <sys/socket.h>

namespace domira {

inline void end_socket(boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
}

// A listening socket stops listening (its port is free to listen on again) and its pending
// accept ends with an error.
//
// The shutdown alone ends the accept; the acceptor is not cancelled. On Boost 1.81's io_uring
// a cancel is a request of its own whose user data is left as whatever the ring's slot held
// before, so its completion can land on another socket's operation: measured, a connect of
// a new client "succeeded" unconnected (its first send failed with EPIPE), and a pending read
// or write can end early in the same way.
inline void end_socket(boost::asio::ip::tcp::acceptor& acceptor) {
    if (acceptor.is_open()) ::shutdown(acceptor.native_handle(), SHUT_RDWR);
}

}  // namespace domira
