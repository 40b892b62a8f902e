#include "shell/entry.h"

// Placeholder until start-up is written.
int orvin_main(int, char**, backend_factory) { return 3; }
