// Console file and CD services.
#pragma once

// Sets the host folder behind host0:.
void ps2f_init(const char* host_dir);
