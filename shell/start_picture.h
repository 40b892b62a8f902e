// SPDX-License-Identifier: Apache-2.0
// The start picture shown in the client window before and between sessions.
#pragma once

#include "gfx/surface.h"
#include "platform/modules/module_api.h"
#include "platform/platform.h"

struct start_picture_record {
  int prepared = 0;  // the setting settled, at the first paint
  int decoded = 0;   // image made, once per run, when the picture is first shown
  // The picture (bytes R, G, B, 0), the white 20 x 20 stand-in when the file would not
  // open, or 0 x 0 when it opened but did not decode.
  surface image;
  surface shown;  // image stretched to the view, made again when the view size changes
};
extern start_picture_record start_picture;  // shown until a session draws

// Called by the client window's paint (UI thread) once the surfaces exist, before the
// session image: prepares the picture on its first call (a picture not shown yet only has
// its setting settled; it is decoded when first shown) and draws the update rectangle
// (already limited to the view) when no session or attempt is in progress. 1: it drew the
// picture and the paint ends; 0: nothing drawn, the paint goes on.
int start_picture_paint(window_handle window, const rect& update);
// The drawing condition: no session, no attempt and no reconnect backing off, and either
// auto connect is off, the user has ended a session, or a connection has ended with no
// new attempt due. UI thread.
int start_picture_due();
// Decodes the file at path (UTF-16) through "Imgdecmp.dll" into *out (all 0 when nothing
// came out). 1 when the file could be opened, whether or not a picture came out; 0 when it
// could not. UI thread.
int load_start_picture(window_handle window, const char16_t* path, decoded_image* out);
// The first paint's preparation: the default "start.gif" becomes the file in the program's
// directory, the picture is loaded, and a file that would not open leaves the white
// stand-in and "start.gif" back in settings.startimage. UI thread.
void prepare_start_picture(window_handle window);
