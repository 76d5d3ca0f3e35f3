// General menu helpers: one-call menu models, one-call help entries, stepping through a part list
// by sub-category runs, and the garage's button-guide change.
#pragma once
#include <cstdint>

#include "src/menu/mhelp.h"
#include "src/menu/mmodel.h"
#include "src/menu/mpart.h"

// A model of an object of the menu model table. NULL position, rotation, scale or colour take the
// defaults: (0, 0, 0, 1), (0, pi, 0, 1), (1, 1, 1, 1) and {128, 128, 128, 128}.
_stMModel* DF_MGEN_NewModelEasy(int number, const float* pos, const float* rot, const float* scale,
                                const uint8_t* colour);
// The same for MMD data already in memory, filed under the given id.
_stMModel* DF_MGEN_NewModelEasyFromMMD(int id, void* mmd, const float* pos, const float* rot,
                                       const float* scale, const uint8_t* colour);
// A new help entry (string kind 0) appended to the list; NULL when the list is NULL.
MHelpParam* DF_MGEN_MHELP_Add(MHelpList* list, int strId, stMobj* obj);
// First entry of the run of equal sub-category holding index; 0 when the whole list is one run.
int DF_MGEN_GetTopIdx_InSubCategory(const MPartIDTable* list, int index);
// First entry of the next (direction 1) or previous (direction 0) run, the list taken as a ring.
int DF_MGEN_SearchNextTopIdx_InSubCategory(const MPartIDTable* list, int index, int direction);
int DF_MGEN_MBGUIDE_RetGarage();
