// Services of the stage event manager.
#pragma once

struct StMissionResult;

// Fills enemies destroyed, the destroyed per cent, the time in seconds and the change-stage word.
void EVMNG_SetMissionResultData(StMissionResult* result);
// Resets every event slot and cancels the screen message.
void EVMNG_AllDelete();
