// FLTK finds XRandR at run time: it opens "libXrandr.so.2" with dlopen and looks its
// functions up with dlsym. With the X libraries linked into the program, that would map a
// second, shared copy of libX11 and libxcb, and the shared libXrandr would drive the
// program's X connection through it (two builds of the same internals on one connection,
// which need not even be the same version after a system update). Linked with
// --wrap=dlopen,dlsym, those two calls come here: the XRandR names are answered from the
// copy linked into the program, and every other request goes to the real functions.
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>

#include <cstring>

extern "C" {
void* __real_dlopen(const char* file, int mode);
void* __real_dlsym(void* handle, const char* name);
}

namespace {

char linked_library;  // its address is the handle of the linked-in libXrandr

struct linked_function {
  const char* name;
  void* address;
};

// Every XRandR function FLTK looks up.
const linked_function LINKED_XRANDR[] = {
    {"XRRQueryExtension", reinterpret_cast<void*>(&XRRQueryExtension)},
    {"XRRSelectInput", reinterpret_cast<void*>(&XRRSelectInput)},
    {"XRRUpdateConfiguration", reinterpret_cast<void*>(&XRRUpdateConfiguration)},
    {"XRRSizes", reinterpret_cast<void*>(&XRRSizes)},
};

bool names_xrandr(const char* file) {
  return file && (std::strcmp(file, "libXrandr.so.2") == 0 || std::strcmp(file, "libXrandr.so") == 0);
}

}  // namespace

extern "C" void* __wrap_dlopen(const char* file, int mode) {
  return names_xrandr(file) ? &linked_library : __real_dlopen(file, mode);
}

extern "C" void* __wrap_dlsym(void* handle, const char* name) {
  if (handle != &linked_library) return __real_dlsym(handle, name);
  for (const linked_function& f : LINKED_XRANDR)
    if (name && std::strcmp(name, f.name) == 0) return f.address;
  return nullptr;
}
