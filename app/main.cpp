// SPDX-License-Identifier: Apache-2.0
// orvin-rd: hands the command line and the two backends to the shell's entry point.
#include "platform/fltk/fltk_backend.h"
#include "shell/entry.h"

int main(int argc, char** argv) { return orvin_main(argc, argv, &fltk_backend_create); }
