// The kit's demo application: several pages driven from the server. Run it from the
// repository root (static files are served from static/) and open the printed address.
//   domira_demo [--port N]     N = 0 picks a free port
#include "pages.hpp"

#include "domira/server/server.hpp"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    domira::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) {
                std::cerr << "domira_demo: --port needs a number from 0 to 65535\n";
                return 2;
            }
            options.port = static_cast<unsigned short>(port);
        } else {
            std::cerr << "usage: domira_demo [--port N]\n";
            return 2;
        }
    }
    demo::register_demo_routes();
    // Serves until SIGINT (Ctrl-C) or SIGTERM; a port that stays in use ends it with status 1.
    return domira::run(options);
}
