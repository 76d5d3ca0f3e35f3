// The null backend: no GPU, so the queue never makes a texture side.
#include "runtime/rq/rq_backend.h"

namespace {
int32_t null_init(void*, const RqOptions*) { return 1; }
void null_nothing(void*) {}
}  // namespace

const RqBackend rq_backend_null = {
    null_init, null_nothing, null_nothing, null_nothing, nullptr, nullptr, nullptr,
    nullptr,   nullptr,      nullptr,      nullptr,      nullptr, nullptr, nullptr,
    nullptr,   nullptr,      nullptr,      nullptr,      nullptr, nullptr,
    nullptr,   nullptr,      nullptr,      nullptr,      0,
};
