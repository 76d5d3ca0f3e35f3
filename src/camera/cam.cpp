#include "src/camera/cam.h"

alignas(16) float WORLD_SCREEN_MATRIX[4][4];
alignas(16) float g_matWorldClip[4][4];
alignas(16) float CAMERA_MATRIX1[4][4];
alignas(16) float CAMERA_MATRIX2[4][4];
alignas(16) float CAMERA_MATRIX3[4][4];
int CUR_DRAW_CAM;
