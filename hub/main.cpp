/*
 * Passes the converted arguments to hub::main and returns its status.
 */
#include "hub/entry.hpp"
#include "platform/program.hpp"

int main(int argc, char** argv) { return hub::main(platform::program_arguments(argc, argv)); }
