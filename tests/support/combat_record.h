// Opens the gate of the combat record for the player's mech while in scope: a mission sortie,
// unpaused, recording on, no modem versus; the record and the trend start cleared. What it
// changed goes back when it leaves scope.
#pragma once
#include <cstdint>

#include "src/main/abval.h"
#include "src/main/myinfo.h"
#include "src/main/sortie.h"
#include "src/rk/combat.h"

class CombatRecordOn {
 public:
  CombatRecordOn() {
    s_sortie.type = SORTIE_MISSION;
    if (g_sortie.sortie) g_sortie.sortie->type = SORTIE_MISSION;
    s_IsAbVal = 1;
    MyI.pauseState = 0;
    MyI.noCockpit = 0;
    CombatRecord_Init();
  }
  ~CombatRecordOn() {
    s_sortie.type = type_;
    if (g_sortie.sortie) g_sortie.sortie->type = sortie_type_;
    s_IsAbVal = recording_;
    MyI.pauseState = paused_;
    MyI.noCockpit = modem_;
    CombatRecord_Init();
  }
  CombatRecordOn(const CombatRecordOn&) = delete;
  CombatRecordOn& operator=(const CombatRecordOn&) = delete;

 private:
  uint8_t type_ = s_sortie.type;
  uint8_t sortie_type_ = g_sortie.sortie ? g_sortie.sortie->type : 0;
  int32_t recording_ = s_IsAbVal;
  uint8_t paused_ = MyI.pauseState;
  uint8_t modem_ = MyI.noCockpit;
};
