// Menu texture registry.
#pragma once

// Forgets every resident texture and palette, so that the next standby uploads them again.
void MenuTex_InvalidateCache();
