// The symbol that the kit's headers name for the loop configuration of this build
// (see loop_config.hpp): defined here only, so headers of another build fail to link.
#include "domira/loop_config.hpp"

namespace domira::detail {

#if DOMIRA_LOOP_IO_URING
extern const char loop_built_on_io_uring = 1;
#else
extern const char loop_built_on_epoll = 1;
#endif

}  // namespace domira::detail
