// INQUIRE by unit.
#include "inquire_common.h"

namespace {
using namespace varn::inquire;

i32 check_specifiers(const inquire_stmt* s) { return first_unassociated(s); }

// EXIST= here depends on whether the unit number is in range, not on any file.
void unconnected(inquire_stmt* s, bool in_range) {
  varn::inquire::unconnected(s);
  s->exist = in_range ? 1 : 0;
  put(s, &inquire_stmt::name, "");
  s->named = 0;
}

}  // namespace

extern "C" VARN_EXPORT i32 __f90_inqu(inquire_stmt* s) noexcept {
  // Nothing is touched, not even the I/O system, before the checks pass.
  if (i32 err = check_specifiers(s)) return fail(s, err);
  if (i32 err = initialise(s)) return err;
  // The unsigned cast lets one comparison refuse both ends: -1 becomes 18446744073709551615, far
  // above the limit.
  if (static_cast<u64>(s->unit) > 2147483647u) {
    unconnected(s, false);
    return 0;
  }
  unit_block* u;
  if (s->flags & INQ_ERR_RETURN) {
    if (i32 err = __f90_get_numbered_unit_r(&u, s->unit)) return err;
  } else {
    __f90_get_numbered_unit_a(&u, s->unit, s->loc);
  }
  if (!(u->unit_flags & UF_CONNECTED)) {
    unconnected(s, true);
    __f90_release_unit(u);
    return 0;
  }
  // connected gives up the hold itself. A null path makes it use the unit's descriptor, and the
  // callback stays unused since NAME= comes from the unit.
  return connected(s, u, nullptr, [](inquire_stmt*) {});
}
