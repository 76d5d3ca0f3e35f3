// The segment query against every stage hit model: the fallback of the floor probes that find no
// floor, the neutral camera's sight line and the two-point sight checks.
#pragma once

// The nearest hit of the segment start + dir x [0, length] (dir of unit length) against every
// registered hit model, map models first. On a hit: out := the hit point (w = start w) and the
// work area holds what the octree's line query leaves there (hit flag 1, hit position, normal,
// surface attribute, hit model, remaining length); answers 1. Without one: out is left as it
// was, the work area's hit flag is 0; answers 0.
int DF_HIT_HitProc_Line(const float* start, const float* dir, float length, float* out);
