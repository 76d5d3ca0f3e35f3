// 32-bit game pointers: how records and disc structures hold addresses.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace plat_detail {
[[noreturn]] inline void gptr_too_high(const void* p) {
  std::fprintf(stderr, "plat: game pointer %p lies above 2 GB\n", p);
  std::abort();
}
}  // namespace plat_detail

// Address of p as the game stores it. Debug builds stop on an address the game cannot hold.
template <class T>
inline uint32_t gaddr(T* p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
#ifndef NDEBUG
  if (a >= 0x80000000u) plat_detail::gptr_too_high(reinterpret_cast<const void*>(a));
#endif
  return static_cast<uint32_t>(a);
}

// A pointer field of a game record: 4 bytes, trivially copyable, converts to and from T*.
// T may be a function type for stored function pointers.
template <class T>
struct gptr {
  uint32_t addr;

  gptr() = default;
  gptr(std::nullptr_t) : addr(0) {}
  gptr(T* p) : addr(gaddr(p)) {}  // NOLINT: implicit like a plain pointer

  static gptr from_addr(uint32_t a) { gptr g; g.addr = a; return g; }

  T* get() const { return reinterpret_cast<T*>(static_cast<uintptr_t>(addr)); }
  operator T*() const { return get(); }  // NOLINT
  T* operator->() const requires(!std::is_function_v<T>) { return get(); }
  explicit operator bool() const { return addr != 0; }
};

static_assert(sizeof(gptr<int>) == 4 && std::is_trivially_copyable_v<gptr<int>>);
static_assert(sizeof(gptr<void(int)>) == 4);
