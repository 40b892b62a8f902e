// SPDX-License-Identifier: Apache-2.0
// For tests that open the program's dialogs or menu bar without going through its
// start-up: including this header registers the resources in res/ with the platform, as
// the start-up does, once per test program before its tests run.
#pragma once

#include "res/resources.h"

inline const int program_resources_registered =
    (set_resource_templates(program_resources()), 1);
