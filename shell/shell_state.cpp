/*
 * Defines the single shell_state instance, which starts with no request pending.
 */
#include "shell/shell_state.h"

shell_state_record shell_state;
