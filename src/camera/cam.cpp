#include "src/camera/cam.h"

alignas(16) float CAMERA_MATRIX2[4][4];
alignas(16) float CAMERA_MATRIX3[4][4];
