// Render queue.
#pragma once

struct Rq;
Rq* yrbo_rq();
