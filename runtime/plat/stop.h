// Stop requests from outside (Ctrl+C, a terminate request): noted, then honoured by the program
// at a point where it can stop in order.
#pragma once

// Installs the handlers. A handler only notes the request; a second request of the same kind ends
// the process at once, as if no handler were there (for a program that no longer reaches its
// stopping point).
void plat_stop_install();
// The pending request: 0 when none, else its signal number.
int plat_stop_requested();
// Name of a request ("SIGINT", "SIGTERM").
const char* plat_stop_name(int request);
// The exit code a shell expects after such a request (128 + the signal number).
int plat_stop_exit_code(int request);
// Forgets a pending request (tests).
void plat_stop_reset_for_test();
