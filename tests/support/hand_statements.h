// Statements on unit 30 connected by hand (hand_unit.h), for the tests of
// what a failed statement leaves: the child that runs them, a non-advancing
// WRITE that leaves a line open, and a WRITE of each kind that marks.
#pragma once
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "child.h"
#include "formatted_files.h"
#include "hand_unit.h"
#include "io.h"
#include "namelist_builder.h"

namespace hand_unit {

inline const source_location statement_at = {25, 4, "w.f90"};

// In a child: unit 30 connected by hand as `h` says, then `body`; what body
// printed, and the bytes of the file once the clean-up wrote the unit out.
struct hand_outcome {
  std::string out;
  std::string file;
};
inline hand_outcome on_hand_unit(const hand_unit::settings& h, const std::function<void()>& body) {
  auto r = testsupport::run_in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    __f90_initio_a(nullptr);
    const hand_unit::connected c = hand_unit::connect(h);
    body();
    __f90_cleanup();
    fprintf(stderr, "%s", c.path.c_str());
  });
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.out;
  hand_outcome o{r.out, hand_unit::slurp(r.err)};
  unlink(r.err.c_str());
  return o;
}

inline i32 non_advancing_xy() {
  fmt_stmt s = formatted_files::statement(30, "('xy')");
  if (i32 rc = __f90_ssfw(&s)) return rc;
  if (i32 rc = __f90_sfw_advance(&s, "NO", 2)) return rc;
  return __f90_esfw(&s);
}

// A WRITE of each kind that marks, with or without POS=, of one character
// value; `flags` joins the statement's own.
inline i32 write_of_kind(const char* kind, u32 flags, const i64* pos, const std::string& text) {
  static char value[16];
  memcpy(value, text.data(), text.size());
  const std::string k = kind;
  if (k == "formatted") {
    fmt_stmt s = formatted_files::statement(30, "(A)", SF_ERR_RETURN | flags);
    if (i32 rc = pos ? __f90_ssfw_pos(&s, *pos) : __f90_ssfw(&s)) return rc;
    if (i32 rc = __f90_sfw_ch(&s, text.data(), static_cast<i64>(text.size()))) return rc;
    return __f90_esfw(&s);
  }
  if (k == "list-directed") {
    list_write_stmt s = {SF_ERR_RETURN | flags, &statement_at, 30, nullptr};
    if (i32 rc = pos ? __f90_sslw_pos(&s, *pos) : __f90_sslw(&s)) return rc;
    if (i32 rc = __f90_slw_ch(&s, text.data(), static_cast<i64>(text.size()))) return rc;
    return __f90_eslw(&s);
  }
  nl_builder::group g("G");
  g.add("C", NL_CHARACTER, value, nl_builder::group::length(static_cast<i64>(text.size())));
  namelist_ctl ctl = {30, SF_ERR_RETURN | flags, &statement_at};
  return pos ? __f90_snw_pos(&ctl, g.descriptor(), g.addresses(), *pos)
             : __f90_snw(&ctl, g.descriptor(), g.addresses());
}

}  // namespace hand_unit
