// Memory card on a host folder.
#pragma once

// Sets the card folder under the root (or YRBO_MEMCARD).
void ps2mc_init(const char* root);
