// SPDX-License-Identifier: Apache-2.0
#include "shell/shell_state.h"

shell_state_record shell_state;
