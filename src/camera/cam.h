// Camera matrices of the current view, written each frame by the camera calculation.
#pragma once

// Camera-to-world rotation (the inverse of the camera rotation): billboards turn by it.
extern float CAMERA_MATRIX2[4][4];
// The view's third camera matrix: models fixed to the camera take it as their rotation.
extern float CAMERA_MATRIX3[4][4];
