// The maker's single-precision sine, cosine, arcsine and arccosine. Results are reproduced bit for
// bit by a fixed operation order: sums in the stated order, no fused or reassociated operations.
#pragma once

// Sine and cosine: range reduction into [-pi/2, pi/2], then a polynomial summed term by term.
float tqmath_SinVU0(float x);
float tqmath_CosVU0(float x);
// Arcsine and arccosine: fdlibm's single-precision algorithm with its rational function summed
// term by term. |x| > 1 gives the largest float when x is finite, NaN when it is not.
float tqmath_AsinVU0(float x);
float tqmath_AcosVU0(float x);
