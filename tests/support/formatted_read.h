// Formatted READ statements as compiled code lays them out: a parsed
// format, the statement block, the start, one call per item and the end,
// run in a child whose current directory holds the files the statements
// read.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "format.h"
#include "formatted.h"
#include "io.h"
#include "unit.h"

namespace freading {

inline const source_location read_at = {20, 6, "r.f90"};
inline const char banner[] = "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n";
inline const char location[] = " Location:  the READ statement at line 6 of \"r.f90\"\n";

// A run-time format; the statement block owns it when its flags say so.
struct parsed {
  i32* words = nullptr;
  i32* counters = nullptr;
};
// The compatible parser also takes nR.
inline parsed parse(const std::string& text, bool compat = false) {
  parsed p;
  if ((compat ? __f90_parse_format_f77compat : __f90_parse_format)(
          &p.words, &p.counters, 1, &read_at, text.data(), static_cast<i32>(text.size()), 0) != 0) {
    fprintf(stderr, "bad format %s\n", text.c_str());
    abort();
  }
  return p;
}

inline fmt_read_stmt block(i64 unit, const parsed& p, u32 flags) {
  fmt_read_stmt s{};
  s.unit = unit;
  s.flags = flags;
  s.loc = &read_at;
  s.fmt = {0, p.words, p.counters};
  return s;
}

// The item entries by their size and kind.
using item_entry = i32 (*)(fmt_read_stmt*, void*);

// An item of size bytes as a number: sign-extended for a signed item.
inline std::string item_text(const unsigned char* item, int size, bool is_signed) {
  if (is_signed) {
    i64 v;
    switch (size) {
      case 1: v = static_cast<i8>(item[0]); break;
      case 2: { i16 t; memcpy(&t, item, 2); v = t; break; }
      case 4: { i32 t; memcpy(&t, item, 4); v = t; break; }
      default: memcpy(&v, item, 8);
    }
    return std::to_string(v);
  }
  u64 t = 0;
  memcpy(&t, item, static_cast<size_t>(size));
  return std::to_string(t);
}

// One READ statement of n items of one entry (each item stored as a
// 64-bit value, sign-extended for the signed entries): the values it read,
// "rc=N" where a call ended the statement, then "end=N" when the end did.
// ADVANCE= is given when advance is set; the block is left in *out.
struct statement_options {
  u32 flags = SF_ERR_RETURN;
  const char* advance = nullptr;
  item_entry entry = __f90_sfr_i4;
  int size = 4;
  bool is_signed = true;
  bool with_pos = false;  // POS= pos
  i64 pos = 0;
  fmt_read_stmt* out = nullptr;
  bool owned = false;  // the library frees the format
  bool compat_format = false;  // parsed by the compatible parser
};
inline std::string read_statement(i64 unit, const std::string& fmt, int n,
                                  const statement_options& o = {}) {
  parsed p = parse(fmt, o.compat_format);
  fmt_read_stmt local = block(unit, p, o.flags | (o.owned ? FMT_OWNED_FORMAT : 0));
  fmt_read_stmt& s = o.out ? *o.out : local;
  if (o.out) s = local;
  std::string r;
  auto done = [&](const std::string& t) {
    if (!o.owned) {
      free(p.words);
    }
    return t;
  };
  i32 rc = o.with_pos ? __f90_ssfr_pos(&s, o.pos) : __f90_ssfr(&s);
  if (rc) return done("rc=" + std::to_string(rc));
  if (o.advance) {
    rc = __f90_sfr_advance(&s, o.advance, static_cast<i64>(strlen(o.advance)));
    if (rc) return done("rc=" + std::to_string(rc));
  }
  for (int i = 0; i < n; ++i) {
    unsigned char item[8];
    memset(item, 0x5a, sizeof item);
    rc = o.entry(&s, item);
    if (!r.empty()) r += ' ';
    const bool stored = item[0] != 0x5a || memcmp(item, item + 1, sizeof item - 1) != 0;
    const std::string text = item_text(item, o.size, o.is_signed);
    // A failed item shows what its editor stored before the condition.
    if (rc) return done(r + "rc=" + std::to_string(rc) + (stored ? ":" + text : ""));
    r += text;
  }
  rc = __f90_esfr(&s);
  if (rc) r += (r.empty() ? "" : " ") + std::string("end=") + std::to_string(rc);
  return done(r);
}

// Connects the unit to a file of the current directory as OPEN leaves a
// formatted sequential connection for reading and writing; the unit is
// released. extra adds unit_flags (UF_PAD_NO, UF_BLANK_ZERO ...).
inline unit_block* connect(i64 unit, const char* name, u32 extra = 0, u64 block_size = 4096) {
  unit_block* u;
  __f90_get_numbered_unit_a(&u, unit, nullptr);
  u->fd = open(name, O_RDWR);
  u->file_name = strdup(name);
  u->unit_flags =
      UF_CONNECTED | UF_READ | UF_WRITE | UF_SEQUENTIAL | UF_FORMATTED | UF_REGULAR | extra;
  u->recl = 2147483646;
  u->block_size = block_size;
  __f90_release_unit(u);
  return u;
}

// A fresh directory holding the files; the child runs there.
struct directory {
  std::string path;
  explicit directory(const std::map<std::string, std::string>& files) {
    char tmpl[] = "/tmp/varn-fr-XXXXXX";
    path = mkdtemp(tmpl);
    for (const auto& [name, bytes] : files) std::ofstream(path + "/" + name, std::ios::binary) << bytes;
  }
  ~directory() {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", path.c_str());
  }
  std::string read(const std::string& name) const {
    std::ifstream f(path + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

// Runs body in a child in a directory holding the files, after the
// one-time initialisation.
inline testsupport::ChildResult run_with_files(const std::map<std::string, std::string>& files,
                                               const std::function<void()>& body,
                                               testsupport::ChildOptions opt = {}) {
  directory d(files);
  opt.cwd = d.path;
  return testsupport::run_in_child(
      [&] {
        __f90_initio_a(nullptr);
        body();
      },
      opt);
}

}  // namespace freading
