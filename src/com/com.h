// Services of the computer pilots.
#pragma once

// Converts m to XZY Euler angles; with rate <= 1 ang (x, y, z) takes them, otherwise each angle
// moves by sub_angf(new, old) / rate, wrapped.
void Matrix2AngleXZY_Approach(float* ang, const float m[4][4], float rate);
