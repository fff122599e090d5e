// The io_uring ring under the kit's event loop.
//
// Asio sets its ring up through liburing's io_uring_queue_init with no flags; this definition
// takes the place of liburing's for the programs built on the kit and adds two. Without them
// the kernel interrupts the loop's thread whenever a socket with a read waiting on it becomes
// ready, to complete that read at once; with IORING_SETUP_COOP_TASKRUN the completion waits
// for the loop's next system call (it makes one at the latest when it runs out of work), and
// IORING_SETUP_TASKRUN_FLAG lets liburing see that such completions wait. Kernels before
// 5.19 refuse the flags: the ring is then set up as Asio asks.
#include <liburing.h>

extern "C" int io_uring_queue_init(unsigned entries, struct io_uring* ring, unsigned flags) {
  io_uring_params params{};
  params.flags = flags | IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG;
  if (io_uring_queue_init_params(entries, ring, &params) == 0) return 0;
  params = io_uring_params{};
  params.flags = flags;
  return io_uring_queue_init_params(entries, ring, &params);
}
