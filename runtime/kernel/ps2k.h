// EE kernel.
#pragma once

void ps2k_init();
