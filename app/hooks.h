// The program's own fillings of the hook slots.
#pragma once

// Fills the three slots the program uses. Called once before the kernel starts.
void sp_opt_install();
// The stored field is always 0.
int field_even(int field);
void hook_asm_default();
void hook_dist_save();
// Gives player 1 every part, only while the menu overlay is current and unless switched off.
void unlock_all_parts(const char* when);
