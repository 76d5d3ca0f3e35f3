// The menu mech record and its operations, as the menu framework uses them.
#pragma once

struct stMenuRK;

// Resets a menu mech and frees its part models.
void DF_M_RK_Reset(stMenuRK* mech);
