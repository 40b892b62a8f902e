// SPDX-License-Identifier: Apache-2.0
// The FLTK backend: real windows on X11. Returns null when no display can be opened.
#pragma once

struct platform_backend;
platform_backend* fltk_backend_create();
