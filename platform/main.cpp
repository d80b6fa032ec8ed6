// The process entry.
#include "control/belvo.hpp"

int main(int argc, char** argv) { return belvo::main(argc, argv); }
