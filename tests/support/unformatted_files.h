// Units connected for unformatted transfers by OPEN, in a directory of
// their own, and the statements that compiled code would run on them.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "io.h"
#include "unformatted.h"
#include "unit.h"

namespace unf_files {

inline const source_location open_at = {15, 1, "u.f90"};
inline const source_location write_at = {25, 2, "u.f90"};
inline const source_location read_at = {20, 3, "u.f90"};

// OPEN specifiers.
constexpr u32 sequential = 0x8, direct = 0x10, stream = 0x18, unformatted = 0x4000,
              binary = 0x6000, recl_given = 0x4, replace = 0x1000;

inline std::string temp_dir() {
  char tmpl[] = "/tmp/varn-unf-XXXXXX";
  return mkdtemp(tmpl);
}

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string fixture(const char* name) {
  return slurp(std::string(VARN_FIXTURES) + "/gfortran/" + name);
}

// "0c 00 00 00 ..." as bytes.
inline std::string bytes(const char* hex) {
  std::string out;
  for (const char* p = hex; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    p += 2;
  }
  return out;
}

inline std::string hex(const std::string& b) {
  std::string out;
  char buf[4];
  for (unsigned char c : b) {
    snprintf(buf, sizeof buf, out.empty() ? "%02x" : " %02x", c);
    out += buf;
  }
  return out;
}

// A record marker of n in either byte order.
inline std::string marker(u32 n, bool swapped = false) {
  if (swapped) n = __builtin_bswap32(n);
  return std::string(reinterpret_cast<const char*>(&n), 4);
}

// Connects unit to name (an existing file is replaced) with the access and
// form bits; 0 or the error.
inline i32 open_unit(i64 unit, const std::string& name, u32 how, i64 recl = 0) {
  return __f90_open(0x1 | 0x2 | replace | how | (recl ? recl_given : 0), unit, name.c_str(),
                    static_cast<i64>(name.size()), recl, &open_at, 0);
}
inline i32 open_old(i64 unit, const std::string& name, u32 how, i64 recl = 0) {
  return __f90_open(0x1 | 0x2 | 0x400 | how | (recl ? recl_given : 0), unit, name.c_str(),
                    static_cast<i64>(name.size()), recl, &open_at, 0);
}
inline void close_unit(i64 unit) { __f90_close(0x1, unit, &open_at); }

// Sets what the byte-swap settings would have given the unit.
inline void set_unit(i64 unit, bool swap, u32 kind = 0, u64 block_size = 0) {
  unit_block* u;
  __f90_get_numbered_unit_a(&u, unit, nullptr);
  u->unit_flags2 = (u->unit_flags2 & ~(UF2_SWAP | UF2_ALIGNMENT_MASK)) | (swap ? UF2_SWAP : 0u) |
                   (kind << UF2_ALIGNMENT_SHIFT);
  if (block_size) u->block_size = block_size;
  __f90_release_unit(u);
}

inline unf_stmt write_stmt(i64 unit, u32 flags = 0x1) { return {unit, flags, &write_at, nullptr, 0}; }
inline unf_read_stmt read_stmt(i64 unit, u32 flags = 0x1) {
  return {unit, 0, flags, &read_at, nullptr};
}
inline unf_direct_stmt direct_stmt(i64 unit, i64 rec, u32 flags = 0x1) {
  return {unit, rec, flags, &write_at, nullptr};
}

// The flags word with an item class and an element size for the next block.
constexpr u32 block_flags(u32 flags, u32 cls, u32 log2_size) {
  return (flags & ~(UNF_CLASS_MASK | UNF_SIZE_MASK)) | (cls << 8) | (log2_size << 12);
}

}  // namespace unf_files
