// Name and type tables of the harness: sbx_names.tsv and sbx_types.tsv of the build folder, which
// map the game's variable names (or console addresses) to host addresses and type texts.
#pragma once
#include <cstddef>
#include <cstdint>

struct SbxBackend;

// Loads both tables once (later calls return 1 at once); 0 with *error when refused.
int sbx_names_load(const SbxBackend* backend, const char** error);
int sbx_names_ready();
// Name lookup, plain (qualifier null) or qualified by a source path (qualifier_length bytes).
int sbx_lookup(const char* qualifier, int qualifier_length, const char* name, uintptr_t* address,
               const char** type, const char** error);
// Lookup by console address (0 is never one).
int sbx_lookup_ps2(uint32_t ps2_address, uintptr_t* address, const char** type, const char** error);
// "@" and a number: console address; FILE:NAME: qualified name; else a plain name.
int sbx_resolve(const char* text, uintptr_t* address, const char** error);

// Reads one index at *cursor, advancing it; 1 with *value, or 0 with *error.
using SbxIndexFn = int (*)(const char** cursor, int64_t* value, const char** error, void* user);
// Applies the field path at *cursor (".member", "[index]"...) to *address and *type; the cursor
// is left on the first character that is not part of the path.
int sbx_walk(const char** cursor, uintptr_t* address, const char** type, const char** error,
             SbxIndexFn index, void* user);
// A name, FILE:NAME or "@0x.." followed by a field path with integer-literal indices.
int sbx_place(const char* text, uintptr_t* address, const char** type, const char** error);
// Length of the file qualifier at text (a source path with its extension, up to the colon), 0
// when text does not start with one.
int sbx_qualifier_length(const char* text);

uint64_t sbx_type_size(const char* type);
int sbx_agg(const char* name, int* first_member, int* member_count, uint32_t* size, int* is_enum);
void sbx_member(int index, const char** name, uint32_t* offset, const char** type);

// The function row at exactly address, or null.
const char* sbx_fn_name_at(uintptr_t address);
// The symbol that holds address (preferring overlay 1 or 2 when given), or null.
const char* sbx_sym_at(uintptr_t address, int preferred_overlay, uintptr_t* offset);

// The data row whose bytes hold all of [address, address + length): 1 with its name, source file,
// type text and host address (any output may be null); 0 when no one row holds the whole range.
int sbx_data_row(uintptr_t address, size_t length, const char** name, const char** file, const char** type,
                 uintptr_t* start);

// Overlay (0, 1, 2) of the last row found by a lookup.
extern int sbx_last_ovl;
// 1 after a failed lookup whose only reason was that the symbol is not native in this build.
extern int sbx_absent;
// After sbx_sym_at found a function: another function row with the same start, or null.
extern const char* sbx_sym_fold;

// Drops both tables (tests).
void sbx_names_reset();
