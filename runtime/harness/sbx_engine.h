// The harness's expression evaluator and sandbox replay events (the entry points the host calls
// are in sbx.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Deepest nesting of parentheses, unary operators, load and obj() arguments and index brackets.
constexpr int SBX_EVAL_MAX_DEPTH = 64;
// Size of a menu object as the evaluator walks the pool.
constexpr uint32_t SBX_MOBJ_SIZE = 320;

// An expression's value as a host address: truncated toward zero, saturating outside 64 bits.
uintptr_t sbx_address_of(double value);

// Parses and evaluates text: 1 with *value (and *overlay: 0 none, 1 OLSORTIE, 2 OLMENU, -1 both;
// overlay may be null), or 0 with *error ("... in \"text\""). dry checks only and reads nothing.
int sbx_eval(const char* text, int dry, double* value, const char** error, int* overlay);
// Once per run: backend, name tables and the menu pool's bounds. 0 with *error when refused.
int sbx_engine_init(const char** error);

// Parses one event and, unless dry, applies it at vblank vb (recording it to rec when given);
// 1, or 0 with *message.
int sbx_ev_do(const char* text, uint32_t vb, int dry, std::FILE* rec, const char** message);
// 0, 2 (replay refused) or 3 (an event failed).
int sbx_ev_failed();

// Entry points for a script runner.
void sbx_hdr_script(const char* script, const char* card, int active);
void sbx_hdr_line(const char* key, const char* value);
int sbx_ev_freeze_active(int id);
int sbx_script_active();
int sbx_script_failed();
// Byte size of a poke type (s8 ... u64, f32), or 0.
int sbx_scalar_size(const char* type);

// SHA-1 of a memory-card folder as the first-vblank check takes it, into hex (41 bytes).
void sbx_card_sha1(const char* dir, char hex[41]);

// Back to the initial state (tests): no engine set-up, no run, no freezes.
void sbx_eval_reset();
void sbx_events_reset();
