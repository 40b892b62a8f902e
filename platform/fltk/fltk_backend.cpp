#include "platform/fltk/fltk_backend.h"

platform_backend* fltk_backend_create() { return nullptr; }
