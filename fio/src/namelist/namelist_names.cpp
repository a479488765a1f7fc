// Object designators of NAMELIST READ: read from the input (name,
// components, subscripts and triplets, a substring, then '='), resolved
// against the group into the walk over the designated storage, and the
// look-ahead that tells a value from the next designator.
#include <cstdlib>

#include "error_numbers.h"
#include "heap.h"
#include "namelist_read.h"

namespace varn::nlr {

namespace {

// What a scan of a designator came to.
struct scanned {
  enum { equals, mismatch, stopped } kind;
  int c;  // mismatch: the character that does not fit
};

// The designator grammar, written once for reading it (the characters
// consumed and stored) and for looking ahead (peeked, nothing kept).
template <class R>
int skip_gap(R& r, int c) {
  bool line_start = false;
  for (;;) {
    if (c == '\n') {
      line_start = true;
    } else if (c == '!' && line_start) {
      // a comment line
      do
        if ((c = r.next_in_comment()) < 0) return -1;
      while (c != '\n');
    } else if (c != ' ' && c != '\t') {
      return c;
    }
    if ((c = r.next()) < 0) return -1;
  }
}

// An optional sign followed at once by digits; c is its first character
// and comes back as the first one after the digits and the blanks.
template <class R>
bool number(R& r, int& c) {
  if (is(c, C_SIGN)) {
    r.store(c);
    if ((c = r.next()) < 0) return false;
    if (!is(c, C_DIGIT)) return false;
  }
  while (is(c, C_DIGIT)) {
    r.store(c);
    if ((c = r.next()) < 0) return false;
  }
  c = skip_gap(r, c);
  return c >= 0;
}

template <class R>
scanned scan_designator(R& r, int c) {
  auto stop = [&] { return scanned{c < 0 ? scanned::stopped : scanned::mismatch, c}; };
  for (;;) {
    if (!is(c, C_NAME_START)) return {scanned::mismatch, c};
    do {
      r.store_name(c);
      if ((c = r.next()) < 0) return stop();
    } while (is_name_char(c));
    if (R::blank_before_component && (c = skip_gap(r, c)) < 0) return stop();
    if (c == '%') {
      r.store(c);
      if ((c = r.next()) < 0) return stop();
      continue;
    }
    if ((c = skip_gap(r, c)) < 0) return stop();
    if (c == '(') {
      r.store(c);
      // subscripts: number | [number] ':' [number] [':' [number]]
      for (;;) {
        if ((c = r.next()) < 0 || (c = skip_gap(r, c)) < 0) return stop();
        bool any = false;
        if (is(c, C_SIGN | C_DIGIT)) {
          if (!number(r, c)) return stop();
          any = true;
        }
        for (int colons = 0; c == ':' && colons < 2; ++colons) {
          r.store(c);
          any = true;
          if ((c = r.next()) < 0 || (c = skip_gap(r, c)) < 0) return stop();
          if (is(c, C_SIGN | C_DIGIT) && !number(r, c)) return stop();
        }
        if (!any || (c != ',' && c != ')')) return stop();
        r.store(c);
        if (c == ')') break;
      }
      if ((c = r.next()) < 0) return stop();
      if (c == '%') {
        r.store(c);
        if ((c = r.next()) < 0) return stop();
        continue;
      }
      if (c == '(') {
        // substring: [number] ':' [number]
        r.store(c);
        if ((c = r.next()) < 0 || (c = skip_gap(r, c)) < 0) return stop();
        if (is(c, C_SIGN | C_DIGIT) && !number(r, c)) return stop();
        if (c != ':') return stop();
        r.store(c);
        if ((c = r.next()) < 0 || (c = skip_gap(r, c)) < 0) return stop();
        if (is(c, C_SIGN | C_DIGIT) && !number(r, c)) return stop();
        if (c != ')') return stop();
        r.store(c);
        if ((c = r.next()) < 0) return stop();
      }
    }
    if ((c = skip_gap(r, c)) < 0) return stop();
    return c == '=' ? scanned{scanned::equals, c} : scanned{scanned::mismatch, c};
  }
}

// Reads the designator from the input into the state's name text.
struct name_reader {
  static constexpr bool blank_before_component = false;
  state* s;
  i32 status = 0;
  u64 length = 0;
  u64 failed_size = 0;  // a growth of the text that could not be had

  int next() { return read_character(s, &status); }
  int next_in_comment() { return read_irrelevant_character(s, &status); }
  void store(int c) {
    if (__builtin_expect(length + 1 >= s->name_capacity, 0) && !grow()) return;
    s->name[length++] = static_cast<char>(c);
  }
  void store_name(int c) { store((s->flags & NL_KEEP_CASE) ? c : upper(c)); }
  bool grow() {
    if (failed_size) return false;
    const bool inline_text = s->name == s->inline_name;
    const u64 size = inline_text ? 256 : s->name_capacity + 256;
    auto* b = static_cast<char*>(realloc(inline_text ? nullptr : s->heap_name, size));
    if (!b) {
      failed_size = size;
      return false;
    }
    if (inline_text) memcpy(b, s->inline_name, length);
    s->heap_name = s->name = b;
    s->name_capacity = size;
    return true;
  }
};

// Peeks at the input ahead of the read position.
struct name_oracle {
  static constexpr bool blank_before_component = true;
  state* s;
  i32 status = 0;
  int next() { return peek_ahead(s, &status); }
  int next_in_comment() { return peek_ahead(s, &status); }
  void store(int) {}
  void store_name(int) {}
};

// A designator that does not fit: the rest of its line goes (not when the
// character that did not fit ends it), then 1090.
i32 bad_item(state* s, int c) {
  if (c != '\n')
    if (i32 st = skip_to_eor(s, 0)) return st;
  return fail(s, err::bad_namelist_item, 0, {}, true);
}

// The rest of the line, then err.
i32 refuse(state* s, i32 err, u64 bytes = 0) {
  if (i32 st = skip_to_eor(s, 0)) return st;
  return fail(s, err, bytes, {}, true);
}

}  // namespace

i32 read_name(state* s) noexcept {
  // Copies of a repeated value that the last object had no room for.
  if (s->value.repeat != 0) return fail(s, err::bad_namelist_item, 0, {}, true);
  free(s->heap_name);
  s->heap_name = nullptr;
  s->name = s->inline_name;
  s->name_capacity = INLINE_TEXT;
  i32 st = 0;
  const char sep = separator(s->flags);
  int c;
  for (;;) {
    if ((c = read_character(s, &st)) < 0) return st;
    if (is(c, C_BLANK)) continue;
    if (c == '!') {
      if ((st = skip_to_eor(s, 0))) return st;
      continue;
    }
    if (c == sep && (s->flags & BLANK_ENDED)) {
      s->flags &= ~BLANK_ENDED;
      continue;
    }
    break;
  }
  if (c == '/' || is(c, C_INTRODUCER)) {
    s->flags |= GROUP_ENDED;
    return skip_to_eor(s, 0);
  }
  name_reader r{s};
  const scanned d = scan_designator(r, c);
  if (d.kind == scanned::stopped) return r.status;
  if (r.failed_size) return refuse(s, err::no_memory, r.failed_size);
  if (d.kind == scanned::mismatch) return bad_item(s, d.c);
  s->name[r.length] = '\0';
  return 0;
}

int object_oracle(state* s, i32* status) noexcept {
  s->look_ahead = 0;
  name_oracle r{s};
  int c = r.next();
  // blanks, newlines and comments before it
  for (;;) {
    if (c < 0) {
      *status = r.status;
      return 0;
    }
    if (c == '!') {
      while ((c = r.next()) >= 0 && c != '\n') {
      }
      continue;
    }
    if (!is(c, C_BLANK)) break;
    c = r.next();
  }
  const scanned d = scan_designator(r, c);
  *status = r.status;
  return d.kind == scanned::equals;
}

i32 parse_number(state* s, const char** cursor, i64* result) noexcept {
  const char* p = *cursor;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  u64 v = 0;
  constexpr u64 tenth = 922337203685477580;
  for (; is(*p, C_DIGIT); ++p) {
    const unsigned d = static_cast<unsigned>(*p - '0');
    if (v > tenth || (v == tenth && d > (negative ? 8u : 7u)))
      return refuse(s, err::integer_overflow_on_input);
    v = v * 10 + d;
  }
  *result = negative ? static_cast<i64>(u64{0} - v) : static_cast<i64>(v);
  *cursor = p;
  return 0;
}

namespace {

// The leading name characters of t, and their length.
u64 name_length(const char* t) {
  u64 n = 0;
  while (is_name_char(t[n])) ++n;
  return n;
}

// The n characters of text are name characters, none a NUL: the loop stops
// at the end of a shorter name.
bool same_name(const char* text, u64 n, const char* name) {
  u64 k = 0;
  while (k < n && name[k] == text[k]) ++k;
  return k == n && name[k] == '\0';
}

}  // namespace

// The names of a group hashed, each to the first item that has it, for the
// one statement that built it: nothing outlives the statement, so nothing
// can be stale, shared or leaked.
struct name_index {
  struct slot {
    u32 hash;
    u32 item;  // index + 1; 0: empty
  };
  const namelist_item* items;  // of the group it was built for
  u32 mask;   // slots - 1
  u32 shift;  // 32 - log2(slots): a hash's home is in its top bits
  slot* slots() { return reinterpret_cast<slot*>(this + 1); }
  const slot* slots() const { return reinterpret_cast<const slot*>(this + 1); }
  u32 home(u32 h) const { return (h * 0x9e3779b1u) >> shift; }
};

namespace {

// Below this a group is searched in order: its scans cost less than a
// table.
constexpr i64 INDEXED_GROUP = 32;

u32 hash_of(const char* t, u64 n) {
  u32 h = 2166136261u;
  for (u64 k = 0; k < n; ++k) h = (h ^ static_cast<u8>(t[k])) * 16777619u;
  return h;
}

// Room for the group's names at most two thirds full; null when the group
// is too large for 32-bit slots or the memory is not there (the search then
// goes on in order, which finds the same items).
name_index* index_names(const namelist_group* g) {
  const i64 count = g->item_count;
  if (count >= (i64{1} << 30)) return nullptr;
  u64 slots = 64;
  u32 bits = 6;
  for (; slots < static_cast<u64>(count) + static_cast<u64>(count) / 2; slots *= 2) ++bits;
  auto* x = static_cast<name_index*>(
      heap_zalloc(heap_use::name_index, sizeof(name_index) + slots * sizeof(name_index::slot)));
  if (!x) return nullptr;
  x->items = g->items;
  x->mask = static_cast<u32>(slots - 1);
  x->shift = 32 - bits;
  name_index::slot* table = x->slots();
  for (i64 i = 0; i < count; ++i) {
    const char* name = g->items[i].name;
    const u32 h = hash_of(name, strlen(name));
    for (u32 k = x->home(h);; k = (k + 1) & x->mask) {
      const name_index::slot e = table[k];
      if (!e.item) {
        table[k] = {h, static_cast<u32>(i + 1)};
        break;
      }
      // a name met again keeps its first item
      if (e.hash == h && strcmp(g->items[e.item - 1].name, name) == 0) break;
    }
  }
  return x;
}

i64 find_indexed(const name_index* x, const char* text, u64 n) {
  const u32 h = hash_of(text, n);
  const name_index::slot* table = x->slots();
  for (u32 k = x->home(h);; k = (k + 1) & x->mask) {
    const name_index::slot e = table[k];
    if (!e.item) return -1;
    if (e.hash == h && same_name(text, n, x->items[e.item - 1].name)) return e.item - 1;
  }
}

// The first item of the group named by the n name characters of text, or
// -1. A statement searches in order until its searches have passed over
// twice as many items as the group has, about what hashing the names costs;
// the searches after that use the table.
i64 find_object(state* s, const namelist_group* g, const char* text, u64 n) {
  // A statement's table is of its one group.
  if (s->names) return find_indexed(s->names, text, n);
  const i64 count = g->item_count;
  i64 i = 0;
  while (i < count && !same_name(text, n, g->items[i].name)) ++i;
  if (i == count) return -1;
  if (count < INDEXED_GROUP) return i;
  s->names_passed += static_cast<u64>(i);
  if (s->names_passed >= 2 * static_cast<u64>(count)) {
    s->names = index_names(g);
    s->names_passed = 0;  // a table not had is tried again after as many passes
  }
  return i;
}

const namelist_field* find_component(const namelist_record_info* r, const char* t, u64 n) {
  for (i64 i = 0; i < r->n_fields; ++i)
    if (same_name(t, n, r->fields[i].name)) return &r->fields[i];
  return nullptr;
}

// The closing parenthesis of the list that begins at p ('(').
const char* list_end(const char* p) { return strchr(p, ')'); }

// One subscript of an array level at p, taken against the bounds lo:hi:
// start, end and stride, with the rules of a section (sectioned) or of an
// element run. Leaves p on the ',' or ')' after it.
struct subscript {
  i64 start, end, stride;
  bool start_given, end_given;
};
i32 read_subscript(state* s, const char** p, i64 lo, i64 hi, bool sectioned, subscript* out) {
  subscript r{lo, hi, 1, false, false};
  if (**p != ':') {
    if (i32 st = parse_number(s, p, &r.start)) return st;
    r.start_given = true;
    if (sectioned && **p != ':') {
      r.end = r.start;
      r.end_given = true;
    }
  }
  if (**p == ':') {
    ++*p;
    if (**p != ':' && **p != ',' && **p != ')') {
      if (i32 st = parse_number(s, p, &r.end)) return st;
      r.end_given = true;
    }
    if (**p == ':') {
      ++*p;
      if (**p != ',' && **p != ')')
        if (i32 st = parse_number(s, p, &r.stride)) return st;
    }
  }
  *out = r;
  return 0;
}

}  // namespace

i32 parse_name(state* s, const namelist_group* g) noexcept {
  free(s->var_block);
  s->var_block = nullptr;
  s->top = nullptr;
  s->last = nullptr;
  const char* const text = s->name;
  const u64 n = name_length(text);
  const i64 index = find_object(s, g, text, n);
  if (index < 0) return refuse(s, err::not_in_group);
  s->item_index = static_cast<i32>(index);
  const namelist_item& item = g->items[index];

  // The check pass: the shape of the text against the types, and the
  // room the records need.
  u64 dims = 0;
  bool sectioned = false;
  {
    i32 code = item.type_code;
    namelist_type_info info = item.info;
    for (const char* p = text + n; *p;) {
      if (code == NL_ARRAY) {
        if (*p != '(') return refuse(s, err::bad_namelist_item);
        const i32 rank = info.array->rank;
        i32 k = 1;
        for (++p; *p != ')'; ++p) {
          if (*p == ',') {
            if (k == rank) return refuse(s, err::too_many_subscripts_in_name);
            ++k;
          } else if (*p == ':') {
            sectioned = true;
          }
        }
        if (k < rank) return refuse(s, err::too_few_subscripts_in_name);
        ++p;
        dims += static_cast<u64>(rank);
        code = info.array->element_type_code;
        info = info.array->element_info;
      } else if (code == NL_CHARACTER) {
        if (*p != '(') return refuse(s, err::bad_namelist_item);
        const char* e = list_end(p);
        const char* colon = static_cast<const char*>(memchr(p, ':', static_cast<size_t>(e - p)));
        if (!colon || memchr(colon + 1, ':', static_cast<size_t>(e - colon - 1)))
          return refuse(s, err::bad_namelist_item);
        p = e + 1;
      } else if (code == NL_RECORD) {
        if (*p != '%') return refuse(s, err::bad_namelist_item);
        ++p;
        const u64 m = name_length(p);
        const namelist_field* f =
            info.record->n_fields < 1 ? nullptr : find_component(info.record, p, m);
        if (!f) return refuse(s, err::unexpected_component_in_name);
        sectioned = true;
        p += m;
        code = f->type_code;
        info = f->info;
      } else {
        return refuse(s, err::bad_namelist_item);
      }
    }
  }

  const u64 size = VAR_INFO_SIZE + dims * sizeof(var_dim);
  char* block = s->inline_var;
  if (size > sizeof s->inline_var) {
    if (!(block = static_cast<char*>(malloc(size)))) return refuse(s, err::no_memory, size);
    s->var_block = block;
  }
  auto* const final_record = reinterpret_cast<var_final*>(block);
  auto* const dim_records = reinterpret_cast<var_dim*>(block + VAR_INFO_SIZE);
  u64 used = 0;
  var_link* tail = nullptr;
  auto link = [&](var_link* r) {
    r->prev = tail;
    r->next = nullptr;
    if (tail) tail->next = r;
    else s->top = r;
    tail = r;
  };

  // The build pass.
  i64 offset = 0;
  i32 code = item.type_code;
  namelist_type_info info = item.info;
  for (const char* p = text + n; *p;) {
    if (code == NL_ARRAY) {
      const namelist_array_info& a = *info.array;
      const char* const first = p + 1;
      // Every bound the text gives, then every stride.
      p = first;
      for (i32 k = 0; k < a.rank; ++k, ++p) {
        subscript sub;
        if (i32 st = read_subscript(s, &p, a.lower_bounds[k], a.upper_bounds[k], sectioned, &sub))
          return st;
        auto out = [&](i64 v) { return v < a.lower_bounds[k] || v > a.upper_bounds[k]; };
        if ((sub.start_given && out(sub.start)) || (sub.end_given && out(sub.end)))
          return refuse(s, err::subscript_out_of_bounds_in_name);
      }
      p = first;
      i64 r = a.element_size;
      const u64 level_first = used;
      for (i32 k = 0; k < a.rank; ++k, ++p) {
        subscript sub;
        const i64 lo = a.lower_bounds[k];
        const i64 hi = a.upper_bounds[k];
        if (i32 st = read_subscript(s, &p, lo, hi, sectioned, &sub)) return st;
        if (sub.stride == 0) return refuse(s, err::zero_stride_in_name);
        if ((sub.stride > 0 && sub.start > sub.end) || (sub.stride < 0 && sub.start < sub.end))
          return refuse(s, err::empty_section_in_name);
        offset += (sub.start - lo) * r;
        if (sub.start != sub.end) {
          var_dim& d = dim_records[used++];
          d.stride = r * sub.stride;
          d.count = (sub.end - sub.start) / sub.stride + 1;
        }
        r *= hi - lo + 1;
      }
      // the level's records in walk order: the last dimension first
      for (u64 i = used; i > level_first; --i) link(&dim_records[i - 1]);
      if (!sectioned) s->flags |= ELEMENT_RUN;
      code = a.element_type_code;
      info = a.element_info;
    } else if (code == NL_CHARACTER) {
      ++p;
      const i64 length = info.length;
      i64 start = 1, end = length;
      if (*p != ':')
        if (i32 st = parse_number(s, &p, &start)) return st;
      ++p;  // ':'
      if (*p != ')')
        if (i32 st = parse_number(s, &p, &end)) return st;
      ++p;  // ')'
      if (start < 1 || start > length || end > length)
        return refuse(s, err::substring_out_of_range_in_name);
      if (end < start) return refuse(s, err::empty_substring_in_name);
      offset += start - 1;
      info.length = end - start + 1;
    } else {
      ++p;  // '%'
      const u64 m = name_length(p);
      const namelist_field* f = find_component(info.record, p, m);
      p += m;
      offset += f->offset;
      code = f->type_code;
      info = f->info;
    }
  }
  final_record->offset = offset;
  final_record->type_code = code;
  final_record->info = info;
  link(final_record);
  s->last = final_record;
  return 0;
}

}  // namespace varn::nlr
