// Pad input from gamepads and keyboard.
#pragma once

int sp_input_set(const char* text);
void padin_rumble_off();
