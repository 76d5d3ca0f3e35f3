// The gimmick framework as the rest of the stage world asks it.
#pragma once

struct StModel;

// Non-zero when the model offers a pad event (a gimmick worked by a button).
int Gfunc_IsEventBtnExec(StModel* model);
