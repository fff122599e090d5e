#include "hub/entry.hpp"

int main(int argc, char** argv) { return hub::main(argc, argv); }
