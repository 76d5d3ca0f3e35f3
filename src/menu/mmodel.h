// Menu model instances, as the object pool uses them.
#pragma once

struct _stMModel;

// Hides the model and marks it deleted (freed at the end of the frame).
void DF_MMODEL_DeleteModel(_stMModel* model);
// The same, and its model data with it unless other models or the general set use it.
void DF_MMODEL_DeleteModelAndMMD(_stMModel* model);
