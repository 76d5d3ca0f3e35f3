// Camera matrices of the current view, written each frame by the camera calculation.
#pragma once

// Camera-to-world rotation (the inverse of the camera rotation): billboards turn by it.
extern float CAMERA_MATRIX2[4][4];
// The view's third camera matrix: models fixed to the camera take it as their rotation.
extern float CAMERA_MATRIX3[4][4];
// The world-to-screen matrix, the world clip matrix and the first camera matrix of the view.
extern float WORLD_SCREEN_MATRIX[4][4];
extern float g_matWorldClip[4][4];
extern float CAMERA_MATRIX1[4][4];

// The camera the display list draws with now.
extern int CUR_DRAW_CAM;
