// SPDX-License-Identifier: Apache-2.0
// Paints through shared memory where the X server offers it (MIT-SHM and RENDER). The pixels
// go into a segment the server maps too, rows as they are (bytes R, G, B, 0: the desktop
// image's own order); the server copies them into a pixmap and composites that onto the
// drawable through a picture format that reads this order, so the program neither converts
// the pixels nor sends them through the socket. The segment and pixmap are made once for
// the largest block painted so far and kept. UI thread only.
#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "platform/fltk/fltk_internal.h"

namespace {

struct shm_painter {
  int checked = 0;  // the server was asked what it offers
  int usable = 0;
  XRenderPictFormat* source_format = nullptr;  // depth 24, red in the low byte
  XShmSegmentInfo segment{};
  XImage* image = nullptr;
  Pixmap pixmap = 0;
  Picture source = 0;
  GC gc = nullptr;
  int width = 0, height = 0;
  int in_flight = 0;  // a put whose completion the server has not reported yet
  int completion_type = 0;  // of the event the server sends when it has read the segment
};

shm_painter painter;

// FLTK hands every X event here first: a completion frees the segment.
int note_completion(void* event, void*) {
  if (!painter.usable || static_cast<XEvent*>(event)->type != painter.completion_type) return 0;
  painter.in_flight = 0;
  return 1;
}

Bool is_completion(Display*, XEvent* event, XPointer) {
  return event->type == painter.completion_type;
}

// Waits only while the server may still read the segment: at a steady frame rate its
// completion has long come and no round trip is made.
void wait_for_segment() {
  XEvent event;
  if (!painter.in_flight) return;
  if (!XCheckTypedEvent(fl_display, painter.completion_type, &event))
    XIfEvent(fl_display, &event, is_completion, nullptr);
  painter.in_flight = 0;
}

int attach_failed = 0;
int note_attach_error(Display*, XErrorEvent*) {
  attach_failed = 1;
  return 0;
}

// The depth-24 picture format whose red is the lowest byte; null when the server has none.
XRenderPictFormat* rgb_low_first_format(Display* display) {
  XRenderPictFormat want{};
  want.type = PictTypeDirect;
  want.depth = 24;
  want.direct.red = 0;
  want.direct.redMask = 0xFF;
  want.direct.green = 8;
  want.direct.greenMask = 0xFF;
  want.direct.blue = 16;
  want.direct.blueMask = 0xFF;
  want.direct.alphaMask = 0;
  unsigned long mask = PictFormatType | PictFormatDepth | PictFormatRed | PictFormatRedMask |
                       PictFormatGreen | PictFormatGreenMask | PictFormatBlue |
                       PictFormatBlueMask | PictFormatAlphaMask;
  return XRenderFindFormat(display, mask, &want, 0);
}

void check_server() {
  painter.checked = 1;
  int event_base, error_base;
  if (!fl_display || !fl_visual || fl_visual->depth != 24 || !XShmQueryExtension(fl_display) ||
      !XRenderQueryExtension(fl_display, &event_base, &error_base))
    return;
  painter.source_format = rgb_low_first_format(fl_display);
  painter.usable = painter.source_format != nullptr;
  if (!painter.usable) return;
  painter.completion_type = XShmGetEventBase(fl_display) + ShmCompletion;
  Fl::add_system_handler(note_completion, nullptr);
}

void release() {
  shm_painter& p = painter;
  wait_for_segment();  // a late completion of the old segment must not free the new one
  if (p.source) XRenderFreePicture(fl_display, p.source);
  if (p.pixmap) XFreePixmap(fl_display, p.pixmap);
  if (p.gc) XFreeGC(fl_display, p.gc);
  if (p.image) {
    XShmDetach(fl_display, &p.segment);
    p.image->data = nullptr;
    XDestroyImage(p.image);
    shmdt(p.segment.shmaddr);
  }
  p.source = 0;
  p.pixmap = 0;
  p.gc = nullptr;
  p.image = nullptr;
  p.width = p.height = 0;
  p.in_flight = 0;
}

// The segment, image and pixmap for blocks up to width x height; 0 when the server refused
// the segment (then this painter is not used again).
int make_room(int width, int height) {
  shm_painter& p = painter;
  if (width <= p.width && height <= p.height) return 1;
  release();
  Window root = RootWindow(fl_display, fl_screen);
  p.image = XShmCreateImage(fl_display, fl_visual->visual, 24, ZPixmap, nullptr, &p.segment,
                            static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!p.image || p.image->bits_per_pixel != 32) return p.usable = 0, release(), 0;
  size_t bytes = static_cast<size_t>(p.image->bytes_per_line) * height;
  p.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (p.segment.shmid < 0) return p.usable = 0, XDestroyImage(p.image), p.image = nullptr, 0;
  p.segment.shmaddr = p.image->data = static_cast<char*>(shmat(p.segment.shmid, nullptr, 0));
  p.segment.readOnly = True;
  attach_failed = 0;
  XErrorHandler before = XSetErrorHandler(note_attach_error);
  Status attached = XShmAttach(fl_display, &p.segment);
  XSync(fl_display, False);
  XSetErrorHandler(before);
  shmctl(p.segment.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  if (!attached || attach_failed) {
    shmdt(p.segment.shmaddr);
    p.image->data = nullptr;
    XDestroyImage(p.image);
    p.image = nullptr;
    p.usable = 0;
    return 0;
  }
  p.pixmap = XCreatePixmap(fl_display, root, static_cast<unsigned>(width), static_cast<unsigned>(height), 24);
  p.gc = XCreateGC(fl_display, p.pixmap, 0, nullptr);
  p.source = XRenderCreatePicture(fl_display, p.pixmap, p.source_format, 0, nullptr);
  p.width = width;
  p.height = height;
  return 1;
}

}  // namespace

int fltk_shm_paint(int x, int y, int width, int height, const uint32_t* pixels, int stride_pixels) {
  if (!painter.checked) check_server();
  if (!painter.usable || !make_room(width, height)) return 0;
  shm_painter& p = painter;
  wait_for_segment();
  auto* to = reinterpret_cast<uint8_t*>(p.image->data);
  for (int row = 0; row < height; row++)
    std::memcpy(to + static_cast<size_t>(row) * p.image->bytes_per_line,
                pixels + static_cast<size_t>(row) * stride_pixels, static_cast<size_t>(width) * 4);
  XShmPutImage(fl_display, p.pixmap, p.gc, p.image, 0, 0, 0, 0, static_cast<unsigned>(width),
               static_cast<unsigned>(height), True);
  // A picture of the drawable of the moment, made for this paint: FLTK's back buffer is
  // made anew when the window's size changes.
  Picture target = XRenderCreatePicture(fl_display, fl_window,
                                        XRenderFindVisualFormat(fl_display, fl_visual->visual), 0, nullptr);
  XRenderComposite(fl_display, PictOpSrc, p.source, None, target, 0, 0, 0, 0, x, y,
                   static_cast<unsigned>(width), static_cast<unsigned>(height));
  XRenderFreePicture(fl_display, target);
  p.in_flight = 1;
  return 1;
}
