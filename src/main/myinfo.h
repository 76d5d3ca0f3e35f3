// The run-time record of the current play, cleared by a new game.
//
// seOff: the player's sound-effects-off switch, which the sound layer reads through MyI_IsSeOff.
// Nothing places it among the record's other fields; it is kept as the byte after eventKeep,
// zero (sound effects on) after every clear, and no game code sets it.
#pragma once
#include <cstdint>

struct StMyInfo {
  uint8_t itemFlag;        // item and weapon pick-up state
  uint8_t arenaWork;       // a sortie keeps a 9,216-byte block in region 1
  uint8_t linkedConsoles;  // 1 when not linked
  uint8_t spectator;
  uint8_t inputLock;  // all pads read neutral
  uint8_t sceneLock;  // the mechs take no input; no weapon fires, no damage or heat applies
  uint8_t skipState;  // 0, 1 or 2 while a scene is being skipped
  uint8_t frameValid;
  uint8_t followUp;  // what the main step machine does after the sortie
  uint8_t waitSync;
  uint8_t eventScene;
  uint8_t deathStop;
  uint8_t endingRequest;
  uint8_t pauseQuit;
  uint8_t teamMode;
  uint8_t vsWinner;
  uint8_t termBits;
  uint8_t hudOn;
  uint8_t openingRequest;
  uint8_t resultChoice;  // after a round: 1 next round, 2 replay
  uint8_t replayMode;
  int8_t replayStep;
  uint8_t replayRun;
  uint8_t pauseState;  // 0 not paused, 1 pause menu, 2 and 3 the end-of-round menus
  uint8_t missionEnd;
  uint8_t linkError;  // 0 none, 1 or 2 the kind
  int8_t localPlayer;
  int8_t secondPlayer;
  uint16_t teamLeader[2];
  uint32_t viewCamera;
  int32_t linkIndex;
  uint32_t eventWork[2];
  uint32_t sortieRandom;
  uint32_t sortieSeed;
  uint8_t waitFrame;
  uint8_t partsBreakable;
  uint8_t noCockpit;  // a linked versus without the cockpit view
  uint8_t secondSortie;  // the menu manager's second sortie flag
  uint8_t gaugesHidden;
  uint8_t scriptError;  // a script argument of an unknown type
  uint8_t endRequest;   // the sortie's end is under way
  uint8_t eventKeep;    // a destroyed player mech leaves the stage events running
  uint8_t seOff;        // sound effects off (see above)
  uint8_t training;     // the status records keep no statistics
};

extern StMyInfo MyI;

// The player's SE-off flag (silences traced sound effects): MyI.seOff.
int MyI_IsSeOff();
