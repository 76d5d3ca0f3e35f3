// The console C library the game links against: byte and string routines, character classes,
// qsort, rand, the slot formatter and its wrappers, debug printing, malloc and the locale stubs.
// Results follow the console's library wherever the host's would differ.
#pragma once
#include <cstddef>
#include <cstdint>

// Console stdio stream flags.
enum : int16_t {
  PS2_SLBF = 0x0001,  // line buffered
  PS2_SNBF = 0x0002,  // unbuffered
  PS2_SRD = 0x0004,
  PS2_SWR = 0x0008,
  PS2_SRW = 0x0010,
  PS2_SSTR = 0x0200,  // writes go to a string buffer
};

struct Ps2Reent;

// A stream record. Only string streams are ever written to here.
struct Ps2File {
  char* p;        // next byte to write
  int r;          // bytes left to read
  int w;          // bytes left to write
  int16_t flags;  // PS2_S*
  int16_t file;   // file number, -1 for none
  char* bf_base;  // buffer
  int bf_size;
  Ps2Reent* data;
};

// The library's reentrancy record.
struct Ps2Reent {
  uint64_t rand_next;  // rand state
  int sdidinit;        // standard streams set up
  Ps2File std_in, std_out, std_err;
};

struct Ps2Iov {
  const void* base;
  int len;
};

struct Ps2Uio {
  Ps2Iov* iov;
  int iovcnt;
  int resid;
};

// The C-locale record.
struct Ps2Lconv {
  const char* decimal_point;
  const char* thousands_sep;
  const char* grouping;
  const char* int_curr_symbol;
  const char* currency_symbol;
  const char* mon_decimal_point;
  const char* mon_thousands_sep;
  const char* mon_grouping;
  const char* positive_sign;
  const char* negative_sign;
  char int_frac_digits;
  char frac_digits;
  char p_cs_precedes;
  char p_sep_by_space;
  char n_cs_precedes;
  char n_sep_by_space;
  char p_sign_posn;
  char n_sign_posn;
};

extern "C" {

// Character classes, indexed by character + 1 (entry 0 is end-of-file).
enum : unsigned char {
  PS2_CT_UPPER = 0x01,
  PS2_CT_LOWER = 0x02,
  PS2_CT_DIGIT = 0x04,
  PS2_CT_SPACE = 0x08,
  PS2_CT_PUNCT = 0x10,
  PS2_CT_CNTRL = 0x20,
  PS2_CT_HEX = 0x40,
  PS2_CT_BLANK = 0x80,
};
extern const unsigned char ps2_ctype_[257];

extern Ps2Reent* ps2_impure_ptr;
extern int ps2_mb_cur_max;
extern Ps2Lconv ps2_lconv;
extern const char ps2_vfp_blanks[16];
extern const char ps2_vfp_zeroes[16];

void* ps2_memcpy(void* dst, const void* src, size_t n);
void* ps2_memset(void* buf, int fill, size_t n);
void* ps2_memmove(void* dst, const void* src, size_t n);
size_t ps2_strlen(const char* s);
int ps2_strcmp(const char* a, const char* b);
int ps2_strncmp(const char* a, const char* b, size_t n);
char* ps2_strcpy(char* dst, const char* src);
char* ps2_strncpy(char* dst, const char* src, size_t n);
int ps2_toupper(int ch);
int ps2_abs(int x);

void ps2_qsort(void* base, size_t n, size_t size, int (*cmp)(const void*, const void*));
void ps2_native_qsort(void* base, size_t n, size_t size, int (*cmp)(const void*, const void*));

void ps2_srand(unsigned seed);
int ps2_rand();

// The slot formatter: one 8-byte slot per argument (integers sign-extended, pointers in the low
// word). A null slot list reads as zeros.
int ps2_native_sprintf(char* buf, const char* fmt, const uint64_t* slots);
int ps2_native_vsprintf(char* buf, const char* fmt, const uint64_t* slots);
int ps2_native_vfprintf(Ps2File* fp, const char* fmt, const uint64_t* slots);
int ps2_native__vfprintf_r(Ps2Reent* r, Ps2File* fp, const char* fmt, const uint64_t* slots);
int ps2_native___sfvwrite(Ps2File* fp, Ps2Uio* uio);
int ps2_native___sprint(Ps2File* fp, Ps2Uio* uio);
void ps2_native_std(Ps2File* fp, int flags, int file, Ps2Reent* r);
void ps2_native___sinit(Ps2Reent* r);
int ps2_native__mbtowc_r(Ps2Reent* r, int* pwc, const char* s, size_t n, void* state);

// Fixed-arity wrappers: arguments go into an eight-slot list (the rest zero).
int ps2_sprintf_d(char* buf, const char* fmt, int d);
int ps2_sprintf_s(char* buf, const char* fmt, const char* s);
int ps2_sprintf_ss(char* buf, const char* fmt, const char* s1, const char* s2);
int ps2_sprintf_dss(char* buf, const char* fmt, int d, const char* s1, const char* s2);
int ps2_sprintf_sd(char* buf, const char* fmt, const char* s, int d);
int ps2_sprintf_sdd(char* buf, const char* fmt, const char* s, int d1, int d2);
int ps2_sprintf_ddd(char* buf, const char* fmt, int d1, int d2, int d3);
int ps2_sprintf_sss(char* buf, const char* fmt, const char* s1, const char* s2, const char* s3);
int ps2_sprintf_ssss(char* buf, const char* fmt, const char* s1, const char* s2, const char* s3,
                     const char* s4);
int ps2_sprintf_scsssssd(char* buf, const char* fmt, const char* s1, int c, const char* s2,
                         const char* s3, const char* s4, const char* s5, const char* s6, int d);

// Debug printing to standard output through the host's printf.
void ps2_printf(const char* fmt);
void ps2_printf_d(const char* fmt, int d);
void ps2_printf_dd(const char* fmt, int d1, int d2);
void ps2_printf_dddd(const char* fmt, int d1, int d2, int d3, int d4);
void ps2_printf_s(const char* fmt, const char* s);

// Blocks below 2 GB.
void* ps2_malloc(size_t size);
void ps2_free(void* p);

Ps2Lconv* ps2_native_localeconv();
Ps2Lconv* ps2_native__localeconv_r(Ps2Reent* r);

// A stream path the console library has and this one does not: reports it and aborts.
[[noreturn]] void nl_unported(const char* name);

}  // extern "C"

// Puts the library's state (rand state, standard streams) back to its start.
void libc_reset();
