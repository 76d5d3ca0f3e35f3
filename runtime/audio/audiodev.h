// Audio device.
#pragma once
#include <cstdint>

int audiodev_set(const char* text);
void audiodev_open(int off, const volatile uint32_t* vblank_counter);
void audiodev_close();
