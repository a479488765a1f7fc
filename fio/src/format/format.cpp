// The FORMAT parser: FORMAT text known only at run time, in a character
// scalar or array, compiled into a parsed_format.
//
// Every routine that can fail returns 0 or the error number (1000, 12); by
// then it has freed the reader, the saved text and the op array, so callers
// only pass the number up.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "error.h"
#include "error_numbers.h"
#include "format.h"
#include "internal_records.h"
#include "report.h"
#include "varn.h"

namespace {

// Turns FORMAT text into a flat array of 32-bit op words in one pass, without a tree. parse_format
// sets up a reader over the text, takes the opening parenthesis, and lets parse_group dispatch on
// one character at a time to the descriptor routines. They all share one format_parser, and the
// characters they read through read_c are also appended to its text, so ops can refer to their
// source by offset. A descriptor routine reads one character beyond its item and hands it back,
// and the next round starts from that character. At the end the ops, the repeat counter slots and
// the saved text are joined in one block that passes to the caller.
constexpr i32 kTextStep = 1024;  // bytes
constexpr i32 kOpStep = 1024;    // words
// Word indices, counts and the header words are 32-bit: capping both
// buffers at 2^30 keeps E + S + (T + 3) / 4 below 2^31 (S is at most T / 2).
constexpr i64 kMaxText = i64{1} << 30;
constexpr i64 kMaxOps = i64{1} << 30;

// The cursor over the text. Allocated as one block of 20 + 20 * rank bytes,
// the size an out-of-memory report names: this head, then per dimension the
// extents, the byte strides, the counters (i32 each) and the element
// addresses (8 bytes each, not necessarily aligned).
struct __attribute__((packed)) format_reader {
  // The bytes of the element being read: the text itself for a scalar, one array element
  // otherwise.
  const unsigned char* element;
  // Index of the next byte to read in element. At element_length or beyond, get_c moves to the
  // next element.
  i32 position;
  // Set to 0 for a negative rank or an array without elements, so that the first get_c already
  // reports the end.
  i32 element_length;
  i32 rank;  // -1 once the text ended where a character was required
};
// Without packing, the 8-byte pointer would round the head up to 24 bytes and the block size of 20
// + 20 * rank would be too small.
static_assert(sizeof(format_reader) == 20);

i32* extents(format_reader* r) {
  return reinterpret_cast<i32*>(reinterpret_cast<char*>(r) + sizeof(format_reader));
}
i32* strides(format_reader* r, i32 rank) { return extents(r) + rank; }
i32* counters(format_reader* r, i32 rank) { return extents(r) + 2 * rank; }
// With rank 2 the extents start at byte 20, the strides at 28, the counters at 36 and the
// addresses at 44, which is no multiple of 8. That is why addresses are read and written by
// memcpy.
char* addresses(format_reader* r, i32 rank) {
  return reinterpret_cast<char*>(extents(r) + 3 * rank);
}
const unsigned char* address(format_reader* r, i32 rank, i32 k) {
  const unsigned char* a;
  std::memcpy(&a, addresses(r, rank) + 8 * k, sizeof a);
  return a;
}
void set_address(format_reader* r, i32 rank, i32 k, const unsigned char* a) {
  std::memcpy(addresses(r, rank) + 8 * k, &a, sizeof a);
}

// One parse's whole state. Positions in ops are kept as indices, never as pointers across an
// insertion, because growing may move the array.
struct format_parser {
  // Bit 0 turns on the FORTRAN 77 compatibility rules; no other bit is tested here.
  u32 compat;
  u32 return_errors;
  const source_location* location;
  // The characters read so far, from the opening parenthesis on. Leading blanks are not kept, so
  // offset 0 is the parenthesis.
  char* text;
  i32 text_length;
  i32 text_capacity;
  i32* ops;
  i32 op_count;
  i32 op_capacity;
  // Repeats open now, which is also the counter slot the next repeat takes. Repeats that follow
  // one another share a slot; nested ones get their own.
  i32 repeat_depth;
  // The deepest repeat_depth reached, hence the number of counter slots the finished block
  // reserves.
  i32 slot_count;
  // Index of the op where format control resumes when items remain at the end of the format; it
  // becomes the operand of FOP_END.
  i32 reversion;
  // Groups open inside the outer parentheses, kept without recursion and
  // without memory of their own: while a counted group is open, the first
  // two words of its [2, s, n] hold the enclosing counted group's index and
  // the count of plain groups open directly around it; closing the group
  // puts back 2 and s.
  i32 open_groups;   // all open groups
  i32 open_counted;  // index of the innermost open counted group's op 2, or -1
  i32 open_plain;    // plain groups open inside that one
};

bool is_white(i32 c) { return c == ' ' || c == '\t'; }
bool is_digit(i32 c) { return c >= '0' && c <= '9'; }
i32 upper(i32 c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// Also used before ops exists, when its pointer is still null. The reader pointer is not cleared,
// so a caller must not touch r afterwards.
void free_all(format_parser& p, format_reader* r) {
  std::free(r);
  std::free(p.text);
  std::free(p.ops);
  p.text = nullptr;
  p.ops = nullptr;
}

// Frees nothing itself: callers release what they hold first. It takes the two settings rather
// than the parser, because parse_format also needs it when the reader cannot be allocated.
[[gnu::cold]] i32 out_of_memory(u32 return_errors, const source_location* location, u64 bytes) {
  return varn::fail_statement(return_errors ? 1 : 0, err::no_memory, location, {.bytes = bytes});
}

// The element odometer's view of the reader.
struct reader_walk {
  format_reader* r;
  i32 rank;
  i32& counter(int k) { return counters(r, rank)[k]; }
  i32 extent(int k) const { return extents(r)[k]; }
  i32 stride(int k) const { return strides(r, rank)[k]; }
  const unsigned char* element(int k) const { return address(r, rank, k); }
  // Elements go through a get and set pair, not a reference as counters do, since the stored
  // addresses may be unaligned.
  void set_element(int k, const unsigned char* a) { set_address(r, rank, k, a); }
};

[[gnu::noinline]] i32 next_element(format_reader* r) {
  const i32 rank = r->rank;
  // Rank 0 is a scalar or an array already used up, and -1 a text that ended too early; neither
  // has a further element.
  if (rank <= 0 || r->element_length < 1) return -1;
  reader_walk w{r, rank};
  if (const unsigned char* a = varn::internal::next_element(w, rank)) {
    r->element = a;
    // Byte 0 is returned right here, so reading resumes at byte 1.
    r->position = 1;
    return a[0];
  }
  // Every counter has wrapped; stay at the end rather than start over.
  r->rank = 0;
  return -1;
}

// The bytes are unsigned, so a character is 0 to 255 and cannot be confused with the -1 that marks
// the end of the text.
inline i32 get_c(format_reader* r) {
  if (r->position < r->element_length) return r->element[r->position++];
  return next_element(r);
}

// Either returns the error number with everything freed, or prints a report and aborts. The report
// takes the last saved character as the one at fault, so callers must come here before reading
// past it.
[[gnu::cold, gnu::noinline]] i32 bad_format(u32 return_errors, const source_location* location,
                                             format_reader* r, format_parser& p) {
  if (return_errors) {
    free_all(p, r);
    return err::format_error;
  }
  __f90_banner();
  __f90_write_message(err::format_error);
  __f90_write_loc(location);
  // Three reports: the text has no characters, it ended where more was needed, or a character in
  // it cannot be used.
  if (r->element_length < 1) {
    __f90_write_bad_format(1, nullptr, nullptr);
  } else if (r->rank < 0) {
    __f90_write_bad_format(3, nullptr, nullptr);
  } else {
    // The last 16 characters read, the one at fault last, then what follows.
    char excerpt[32];
    char blanks[16];
    i32 n = p.text_length < 16 ? p.text_length : 16;
    std::memcpy(excerpt, p.text + p.text_length - n, static_cast<size_t>(n));
    i32 k = n;
    // Reads with get_c rather than read_c: nothing more is saved, and running out of text just
    // ends the excerpt instead of being a second error. The limit of 31 leaves room for the NUL.
    for (i32 c; k < 31 && (c = get_c(r)) >= 0;) excerpt[k++] = static_cast<char>(c);
    // A NUL inside the text would cut the excerpt short when it is read as a C string.
    for (i32 i = 0; i < k; ++i)
      if (excerpt[i] == '\0' || static_cast<unsigned char>(excerpt[i]) == 0x90) excerpt[i] = '?';
    excerpt[k] = '\0';
    // Blanks that bring a mark under the character at fault. For the text "(I5,K" n is 5, so four
    // blanks lead to the K. b is at most 15, which with the NUL just fits in blanks.
    i32 b = n > 0 ? n - 1 : 0;
    std::memset(blanks, ' ', static_cast<size_t>(b));
    blanks[b] = '\0';
    __f90_write_bad_format(2, excerpt, blanks);
  }
  free_all(p, r);
  abort();
}

inline i32 bad_format(format_parser& p, format_reader* r) {
  return bad_format(p.return_errors, p.location, r, p);
}

// A text beyond the cap is reported as out of memory, like a failed realloc. In both cases the old
// buffer still belongs to p and free_all releases it.
[[gnu::noinline]] i32 grow_text(format_parser& p, format_reader* r) {
  const i64 capacity = i64{p.text_capacity} + kTextStep;
  void* t = capacity <= kMaxText ? std::realloc(p.text, static_cast<size_t>(capacity)) : nullptr;
  if (!t) {
    free_all(p, r);
    return out_of_memory(p.return_errors, p.location, static_cast<u64>(capacity));
  }
  p.text = static_cast<char*>(t);
  p.text_capacity = static_cast<i32>(capacity);
  return 0;
}

// Here the end of the text becomes an error: past the opening parenthesis more characters are
// required until the matching one closes. Rank -1 has to be set first, as bad_format picks its
// report by it.
inline i32 save_c(i32 c, format_parser& p, format_reader* r) {
  if (c < 0) {
    r->rank = -1;
    return bad_format(p, r);
  }
  if (p.text_length == p.text_capacity)
    if (i32 e = grow_text(p, r)) return e;
  p.text[p.text_length++] = static_cast<char>(c);
  return 0;
}

// Reads the next character and saves it.
inline i32 read_c(format_parser& p, format_reader* r, i32& c) {
  c = get_c(r);
  return save_c(c, p, r);
}

// Moves on at least one character before it looks, so the current c must already have been dealt
// with.
inline i32 skip_white(format_parser& p, format_reader* r, i32& c) {
  do {
    if (i32 e = read_c(p, r, c)) return e;
  } while (is_white(c));
  return 0;
}

// words is the new total capacity, not an increment. The array may move, so pointers into p.ops do
// not survive a call that inserts.
[[gnu::noinline]] i32 grow_ops(format_parser& p, format_reader* r, i64 words) {
  void* o = words <= kMaxOps ? std::realloc(p.ops, static_cast<size_t>(words) * 4) : nullptr;
  if (!o) {
    free_all(p, r);
    return out_of_memory(p.return_errors, p.location, static_cast<u64>(words) * 4);
  }
  p.ops = static_cast<i32*>(o);
  p.op_capacity = static_cast<i32>(words);
  return 0;
}

inline i32 insert_op(i32 word, format_parser& p, format_reader* r) {
  if (p.op_count == p.op_capacity)
    if (i32 e = grow_ops(p, r, i64{p.op_capacity} + kOpStep)) return e;
  p.ops[p.op_count++] = word;
  return 0;
}

i32 insert_string(const char* chars, i32 n, format_parser& p, format_reader* r) {
  if (n <= 0) return 0;
  const i64 words = (i64{n} + 3) / 4;
  // Makes room for the whole string and a further step at once, so the copy below needs no checks.
  // chars may point into p.text, since only ops is reallocated here.
  if (p.op_count + words >= p.op_capacity)
    if (i32 e = grow_ops(p, r, p.op_count + words + kOpStep)) return e;
  i32* to = p.ops + p.op_count;
  to[words - 1] = 0;  // zero bytes after the last character
  std::memcpy(to, chars, static_cast<size_t>(n));
  p.op_count += static_cast<i32>(words);
  return 0;
}

// first is a digit already read and saved. Blanks between digits are skipped, so "1 2" is 12; next
// gets the first character that is neither digit nor white.
i32 get_number(i32 first, format_parser& p, format_reader* r, i32& value, i32& next) {
  i32 v = first - '0';
  for (;;) {
    i32 c;
    if (i32 e = read_c(p, r, c)) return e;
    if (is_white(c)) continue;
    if (!is_digit(c)) {
      value = v;
      next = c;
      return 0;
    }
    // Tested before the multiplication, because signed overflow is undefined. 2147483647 is still
    // accepted: v is 214748364 and c is '7'. With '8' as the last digit it is an error.
    if (v > 214748364 || (v == 214748364 && c > '7')) return bad_format(p, r);
    v = 10 * v + (c - '0');
  }
}

i32 get_sign_number(i32 sign, format_parser& p, format_reader* r, i32& value, i32& next) {
  i32 c;
  if (i32 e = skip_white(p, r, c)) return e;
  const i32 s = sign == '-' ? -1 : 1;
  if (!is_digit(c)) {
    // In compat mode a sign without digits stands for 1, so "-X" gives -1; otherwise digits must
    // follow.
    if (!(p.compat & 1)) return bad_format(p, r);
    value = s;
    next = c;
    return 0;
  }
  i32 magnitude;
  if (i32 e = get_number(c, p, r, magnitude, next)) return e;
  value = s * magnitude;
  return 0;
}

// Emits FOP_STRING, the character count and the characters packed four to a word, zero-padded. A
// doubled delimiter stands for one: 'don''t' has count 5 and takes two words. An empty string has
// count 0 and no character words.
i32 get_string(i32 delimiter, format_parser& p, format_reader* r, i32& next) {
  if (i32 e = insert_op(FOP_STRING, p, r)) return e;
  if (i32 e = insert_op(0, p, r)) return e;
  // The count is known only at the closing delimiter, so a 0 holds its place. An index is kept
  // because the insertions below may move ops.
  const i32 count_word = p.op_count - 1;
  u32 word = 0;
  i32 n = 0;
  for (;;) {
    i32 c;
    if (i32 e = read_c(p, r, c)) return e;
    if (c == delimiter) {
      // One more character must be read to tell a closing delimiter from a doubled one. If it
      // closes, that character is the start of what follows.
      if (i32 e = read_c(p, r, c)) return e;
      if (c != delimiter) {
        next = c;
        break;
      }
    }
    // The first character goes into the lowest byte, which on a little-endian machine is the same
    // layout as insert_string's memcpy.
    word |= static_cast<u32>(c) << (8 * (n & 3));
    if ((++n & 3) == 0) {
      if (i32 e = insert_op(static_cast<i32>(word), p, r)) return e;
      word = 0;
    }
  }
  if (n & 3)
    if (i32 e = insert_op(static_cast<i32>(word), p, r)) return e;
  p.ops[count_word] = n;
  return 0;
}

inline i32 insert_ops(format_parser& p, format_reader* r, std::initializer_list<i32> words) {
  const i32 n = static_cast<i32>(words.size());
  // When all the words fit they are copied together; otherwise they go one by one through
  // insert_op, which grows the array where needed.
  if (p.op_count + n <= p.op_capacity) {
    std::memcpy(p.ops + p.op_count, words.begin(), static_cast<size_t>(n) * 4);
    p.op_count += n;
    return 0;
  }
  for (i32 w : words)
    if (i32 e = insert_op(w, p, r)) return e;
  return 0;
}

i32 get_character_edit_descriptor(format_parser& p, format_reader* r, i32& next) {
  // Taken before anything after the letter is read, so it is the offset just past the letter. In
  // "(A5)" it is 2, and the ops are FOP_AW, 5, 2. The other descriptor routines take theirs the
  // same way.
  const i32 pos = p.text_length;
  i32 c;
  if (i32 e = skip_white(p, r, c)) return e;
  // An A without a width must be followed by one of these; a quote or a letter directly after it
  // is an error.
  switch (c) {
    case '$': case ')': case ',': case '/': case ':':
      next = c;
      return insert_ops(p, r, {FOP_A, pos});
  }
  if (!is_digit(c)) return bad_format(p, r);
  i32 w;
  if (i32 e = get_number(c, p, r, w, next)) return e;
  return insert_ops(p, r, {FOP_AW, w, pos});
}

i32 get_integer_edit_descriptor(i32 letter, format_parser& p, format_reader* r, i32& next) {
  const i32 pos = p.text_length;
  i32 c;
  if (i32 e = skip_white(p, r, c)) return e;
  // BZ and BN are blank modes, not data edit descriptors, and carry no position. They must be
  // recognised before B is taken as binary editing.
  if (letter == 'B') {
    const i32 u = upper(c);
    if (u == 'Z' || u == 'N') {
      if (i32 e = insert_op(u == 'Z' ? FOP_BZ : FOP_BN, p, r)) return e;
      return read_c(p, r, next);
    }
    if (p.compat & 1) {  // no binary editing there: a lone B is BN
      next = c;
      return insert_op(FOP_BN, p, r);
    }
  }
  // The three forms have consecutive codes: base without a width, base + 1 with w, base + 2 with
  // w.m. I5.3 becomes FOP_I + 2, 5, 3 and the position, so these codes must stay in sequence.
  const i32 base = letter == 'B' ? FOP_B : letter == 'I' ? FOP_I : letter == 'O' ? FOP_O : FOP_Z;
  if (!is_digit(c)) {
    next = c;
    return insert_ops(p, r, {base, pos});
  }
  i32 w;
  if (i32 e = get_number(c, p, r, w, c)) return e;
  if (c != '.') {
    next = c;
    return insert_ops(p, r, {base + 1, w, pos});
  }
  if (i32 e = skip_white(p, r, c)) return e;
  if (!is_digit(c)) return bad_format(p, r);
  i32 m;
  if (i32 e = get_number(c, p, r, m, next)) return e;
  return insert_ops(p, r, {base + 2, w, m, pos});
}

i32 get_logical_edit_descriptor(format_parser& p, format_reader* r, i32& next) {
  const i32 pos = p.text_length;
  i32 c;
  if (i32 e = skip_white(p, r, c)) return e;
  if (!is_digit(c)) {
    next = c;
    return insert_ops(p, r, {FOP_L, pos});
  }
  i32 w;
  if (i32 e = get_number(c, p, r, w, next)) return e;
  return insert_ops(p, r, {FOP_LW, w, pos});
}

i32 get_real_edit_descriptor(i32 letter, format_parser& p, format_reader* r, i32& next) {
  const i32 pos = p.text_length;
  const bool compat = p.compat & 1;
  i32 c;
  bool v = false;
  i32 kind = letter;
  if (kind == 'V') {
    // read_c, not skip_white: the letter must follow the V with no blank between.
    if (i32 e = read_c(p, r, c)) return e;
    kind = upper(c);
    if (kind != 'E' && kind != 'F' && kind != 'G') return bad_format(p, r);
    v = true;
  }
  if (i32 e = skip_white(p, r, c)) return e;
  i32 base;  // the code of the form without w
  switch (kind) {
    case 'D':
      // DC and DP set the decimal symbol and end here, with no width or position.
      if (upper(c) == 'C' || upper(c) == 'P') {
        if (i32 e = insert_op(upper(c) == 'C' ? FOP_DC : FOP_DP, p, r)) return e;
        return skip_white(p, r, next);
      }
      base = FOP_D;
      break;
    case 'E':
      base = FOP_E;
      if (upper(c) == 'N' || upper(c) == 'S') {
        base = upper(c) == 'N' ? FOP_EN : FOP_ES;
        // EN and ES get kinds of their own, so the compat rules for D, E and G below do not reach
        // them.
        kind = upper(c) == 'N' ? 'N' : 'S';
        if (i32 e = skip_white(p, r, c)) return e;
      }
      break;
    case 'F': base = FOP_F; break;
    case 'G': base = FOP_G; break;
    default: base = 0; break;  // Y: no form without w
  }
  if (!is_digit(c)) {
    if (!base) return bad_format(p, r);
    next = c;
    return insert_ops(p, r, {base, pos});
  }
  i32 w, d;
  if (i32 e = get_number(c, p, r, w, c)) return e;
  const bool dgE = kind == 'D' || kind == 'E' || kind == 'G';
  // F takes a zero width in either mode, D, E and G only in compat mode, and EN, ES and Y in
  // neither.
  if (w == 0 && kind != 'F' && !(dgE && compat)) return bad_format(p, r);
  if (c != '.') {
    if (!base) return bad_format(p, r);
    next = c;
    return insert_ops(p, r, {base + 1, w, pos});
  }
  if (i32 e = skip_white(p, r, c)) return e;
  if (!is_digit(c)) return bad_format(p, r);
  if (i32 e = get_number(c, p, r, d, c)) return e;
  const i32 vcode = v ? FOP_V_OFFSET : 0;
  // F has no exponent part, so an E after it is handed back as the start of another item.
  if (kind == 'F') {
    next = c;
    return insert_ops(p, r, {FOP_FWD + vcode, w, d, pos});
  }
  // Codes run base, + 1 for w, + 2 for w.d, + 3 for w.d with exponent digits; G12.4E3 is FOP_G +
  // 3, 12, 4, 3 and the position. The V offset applies only to forms with d. Y starts at its own
  // w.d code.
  const i32 with_d = base ? base + 2 + vcode : FOP_YWD;
  // Compat mode also takes a second point in place of the E for D, E and G: E12.4.3 reads as
  // E12.4E3.
  if (upper(c) == 'E' || (compat && dgE && c == '.')) {
    if (i32 e = skip_white(p, r, c)) return e;
    if (!is_digit(c)) return bad_format(p, r);
    i32 x;
    if (i32 e = get_number(c, p, r, x, next)) return e;
    return insert_ops(p, r, {with_d + 1, w, d, x, pos});
  }
  next = c;
  return insert_ops(p, r, {with_d, w, d, pos});
}

bool is_data_letter(i32 u) {
  switch (u) {
    case 'A': case 'B': case 'D': case 'E': case 'F': case 'G':
    case 'I': case 'L': case 'O': case 'V': case 'Y': case 'Z':
      return true;
  }
  return false;
}

i32 data_edit_descriptor(i32 letter, format_parser& p, format_reader* r, i32& next) {
  switch (letter) {
    case 'A': return get_character_edit_descriptor(p, r, next);
    case 'L': return get_logical_edit_descriptor(p, r, next);
    case 'B': case 'I': case 'O': case 'Z':
      return get_integer_edit_descriptor(letter, p, r, next);
    default: return get_real_edit_descriptor(letter, p, r, next);
  }
}

// A group standing directly inside the outer parentheses is where format
// control resumes on reversion; the last one wins.
void open_plain_group(format_parser& p) {
  // A plain group emits no op of its own, so the target is the index its first op will get. The
  // test is on the count before the increment: deeper groups do not move the target.
  if (p.open_groups++ == 0) p.reversion = p.op_count;
  ++p.open_plain;
}

// Emits the repeat op, its counter slot and the count, three words in all. end_repeat relies on
// that length to find the body.
i32 begin_repeat(i32 n, format_parser& p, format_reader* r) {
  if (i32 e = insert_ops(p, r, {FOP_REPEAT, p.repeat_depth, n})) return e;
  if (++p.repeat_depth > p.slot_count) p.slot_count = p.repeat_depth;
  return 0;
}

i32 end_repeat(i32 g, format_parser& p, format_reader* r) {
  --p.repeat_depth;
  // After the decrement repeat_depth is again the slot begin_repeat used. g + 3 is the first op of
  // the body: a repeat at 10 loops back to 13.
  return insert_ops(p, r, {FOP_REPEAT_END, p.repeat_depth, g + 3});
}

i32 open_counted_group(i32 n, format_parser& p, format_reader* r) {
  const i32 g = p.op_count;
  if (i32 e = begin_repeat(n, p, r)) return e;
  // The target is the repeat op itself, so that reversion runs the group with its full count
  // again.
  if (p.open_groups++ == 0) p.reversion = g;
  // Must follow begin_repeat, which writes the words replaced here. They serve as a stack link
  // while the group is open; n in the third word is left alone.
  p.ops[g] = p.open_counted;
  p.ops[g + 1] = p.open_plain;
  p.open_counted = g;
  p.open_plain = 0;
  return 0;
}

// Closes the innermost open group (not the outer parentheses).
i32 close_group(format_parser& p, format_reader* r) {
  --p.open_groups;
  // Plain groups counted here were opened after the innermost counted one, so they close first,
  // and they emit nothing.
  if (p.open_plain > 0) {
    --p.open_plain;
    return 0;
  }
  const i32 g = p.open_counted;
  // Both links are read back before the next lines overwrite them with the op and its slot.
  p.open_counted = p.ops[g];
  p.open_plain = p.ops[g + 1];
  p.ops[g] = FOP_REPEAT;
  // Repeats inside the group have ended by now, so depth - 1 is the slot this group was given. It
  // has to be stored before end_repeat lowers the depth.
  p.ops[g + 1] = p.repeat_depth - 1;
  return end_repeat(g, p, r);
}

i32 rounding_or_radix(format_parser& p, format_reader* r, i32& c) {
  if (i32 e = skip_white(p, r, c)) return e;
  i32 op;
  switch (upper(c)) {
    case 'U': op = FOP_RU; break;
    case 'D': op = FOP_RD; break;
    case 'Z': op = FOP_RZ; break;
    case 'N': op = FOP_RN; break;
    case 'C': op = FOP_RC; break;
    case 'P': op = FOP_RP; break;
    default:
      // In compat mode an R with no number and none of these letters sets radix 10. c is not part
      // of it and stays for the next item, so nothing more is read.
      if (!(p.compat & 1)) return bad_format(p, r);
      return insert_ops(p, r, {FOP_RADIX, 10});
  }
  if (i32 e = insert_op(op, p, r)) return e;
  return read_c(p, r, c);
}

i32 sign_mode(format_parser& p, format_reader* r, i32& c) {
  if (i32 e = skip_white(p, r, c)) return e;
  const i32 u = upper(c);
  // A lone S is the same as SS, and c is left for the caller.
  if (u != 'P' && u != 'S' && u != 'U') return insert_op(FOP_SS, p, r);
  if (i32 e = insert_op(u == 'P' ? FOP_SP : u == 'S' ? FOP_SS : FOP_SU, p, r)) return e;
  return read_c(p, r, c);
}

i32 tab(format_parser& p, format_reader* r, i32& c) {
  const bool compat = p.compat & 1;
  if (i32 e = skip_white(p, r, c)) return e;
  i32 op = FOP_T;
  i32 absent = compat ? 9 : 1;  // n when no number follows, or T0 in compat
  if (upper(c) == 'L' || upper(c) == 'R') {
    op = upper(c) == 'L' ? FOP_TL : FOP_TR;
    absent = compat ? 0 : 1;
    if (i32 e = skip_white(p, r, c)) return e;
  }
  i32 n = absent;
  if (is_digit(c)) {
    if (i32 e = get_number(c, p, r, n, c)) return e;
    if (n == 0) {
      // A zero is an error outside compat mode. There it counts as absent, so T0 is T9, while TL0
      // and TR0 stay 0.
      if (!compat) return bad_format(p, r);
      n = absent;
    }
  }
  return insert_ops(p, r, {op, n});
}

// What a number n stands for, given the character c after it.
i32 counted_item(i32 n, format_parser& p, format_reader* r, i32& c) {
  const i32 u = upper(c);
  if (is_data_letter(u)) {
    // A count of 1 needs no loop and takes no counter slot.
    if (n == 1) return data_edit_descriptor(u, p, r, c);
    // Repeating a single descriptor, as in 3I5, wraps it in the same ops as a group but opens
    // none, so the reversion target stays where it is.
    const i32 g = p.op_count;
    if (i32 e = begin_repeat(n, p, r)) return e;
    if (i32 e = data_edit_descriptor(u, p, r, c)) return e;
    return end_repeat(g, p, r);
  }
  switch (u) {
    case '(':
      if (n == 0) return bad_format(p, r);
      if (n == 1) {
        open_plain_group(p);
      } else if (i32 e = open_counted_group(n, p, r)) {
        return e;
      }
      break;
    case '/':
      if (n == 0) return bad_format(p, r);
      if (i32 e = insert_ops(p, r, {FOP_SLASH, n})) return e;
      break;
    case 'H': {
      if (n == 0 && !(p.compat & 1)) return bad_format(p, r);
      // The n characters are taken as they come, blanks, quotes and parentheses included. read_c
      // saves them, so they are the last n bytes of p.text when insert_string copies them.
      for (i32 i = 0; i < n; ++i)
        if (i32 e = read_c(p, r, c)) return e;
      if (i32 e = insert_ops(p, r, {FOP_H, n})) return e;
      if (n > 0)
        if (i32 e = insert_string(p.text + p.text_length - n, n, p, r)) return e;
      break;
    }
    case 'P':
      if (i32 e = insert_ops(p, r, {FOP_P, n})) return e;
      break;
    case 'R':
      // A radix is accepted only in compat mode and from 2 to 36.
      if (!(p.compat & 1) || n < 2 || n > 36) return bad_format(p, r);
      if (i32 e = insert_ops(p, r, {FOP_RADIX, n})) return e;
      break;
    case 'X':
      if (i32 e = insert_ops(p, r, {FOP_X, n})) return e;
      break;
    default:
      return bad_format(p, r);
  }
  // The cases above end on their own last character, so the next one is read here. The data
  // descriptors returned earlier because they had already read theirs.
  return read_c(p, r, c);
}

i32 signed_item(i32 sign, format_parser& p, format_reader* r, i32& c) {
  i32 k = 0;
  if (i32 e = get_sign_number(sign, p, r, k, c)) return e;
  switch (upper(c)) {
    case 'P':
      if (i32 e = insert_ops(p, r, {FOP_P, k})) return e;
      break;
    case 'X':
      if (i32 e = insert_ops(p, r, {FOP_X, k})) return e;
      break;
    case 'R':
      // A sign with no digits gives 1 or -1, so it fails the range test here as an explicit value
      // below 2 does.
      if (!(p.compat & 1) || k < 2 || k > 36) return bad_format(p, r);
      if (i32 e = insert_ops(p, r, {FOP_RADIX, k})) return e;
      break;
    default:
      return bad_format(p, r);
  }
  return read_c(p, r, c);
}

// The whole text up to the parenthesis that closes the one the entry point
// read. Nested groups are counted, not recursed into: nesting depth is
// bounded only by the text and costs neither stack nor memory.
i32 parse_group(format_parser& p, format_reader* r, i32 start, i32 level) {
  // Where reversion goes when there is no inner group: the first op after the header. Opening a
  // group directly inside the outer parentheses moves it.
  if (level < 3) p.reversion = start;
  i32 c;
  if (i32 e = read_c(p, r, c)) return e;
  // At the top of each round c has been read and saved but not yet interpreted. Every branch that
  // goes on must leave it so.
  for (;;) {
    i32 e = 0;
    i32 single = 0;  // op of a one-word item, after which the next character is read
    const i32 u = upper(c);
    switch (u) {
      case ' ': case '\t': case ',':
        // Any run of blanks and commas is passed over and emits nothing, so commas between items
        // are optional and repeated ones do no harm.
        do {
          if ((e = read_c(p, r, c))) return e;
        } while (is_white(c) || c == ',');
        continue;
      case '\'': case '"':
        e = get_string(c, p, r, c);
        break;
      case '$': single = FOP_DOLLAR; break;
      case ':': single = FOP_COLON; break;
      case '/':
        if ((e = insert_ops(p, r, {FOP_SLASH, 1}))) return e;
        e = read_c(p, r, c);
        break;
      case 'Q':
        if ((e = insert_ops(p, r, {FOP_Q, 1}))) return e;
        e = read_c(p, r, c);
        break;
      case 'X':
        if ((e = insert_ops(p, r, {FOP_X, 1}))) return e;
        e = read_c(p, r, c);
        break;
      case 'P':
        // A P without a number is accepted only in compat mode, as scale factor 0.
        if (!(p.compat & 1)) return bad_format(p, r);
        if ((e = insert_ops(p, r, {FOP_P, 0}))) return e;
        e = read_c(p, r, c);
        break;
      case '(':
        open_plain_group(p);
        e = read_c(p, r, c);
        break;
      case ')':
        // With no inner group open this closes the outer parentheses. Text after it is never read,
        // so it cannot cause an error.
        if (p.open_groups == 0) return 0;
        if ((e = close_group(p, r))) return e;
        e = read_c(p, r, c);
        break;
      case '+': case '-':
        e = signed_item(c, p, r, c);
        break;
      case 'R': e = rounding_or_radix(p, r, c); break;
      case 'S': e = sign_mode(p, r, c); break;
      case 'T': e = tab(p, r, c); break;
      default:
        if (is_digit(c)) {
          i32 n;
          if ((e = get_number(c, p, r, n, c))) return e;
          e = counted_item(n, p, r, c);
        } else if (is_data_letter(u)) {
          e = data_edit_descriptor(u, p, r, c);
        } else {
          return bad_format(p, r);
        }
        break;
    }
    // 0 means that the branch has already inserted its ops and read ahead.
    if (single) {
      if ((e = insert_op(single, p, r))) return e;
      e = read_c(p, r, c);
    }
    if (e) return e;
  }
}

// Builds the finished block and writes the two output pointers only on success. For rank above 0
// fmt is a descriptor of 64-bit words: the base address, then all extents, then all byte strides.
i32 parse_format(u32 compat, i32** fmt_out, i32** counters_out, i32 return_errors,
                 const source_location* location, const void* fmt, i32 len, i32 rank) {
  format_parser p;
  p.compat = compat;
  p.return_errors = return_errors != 0;
  p.location = location;
  p.text = nullptr;
  p.text_length = 0;
  p.text_capacity = 0;
  p.ops = nullptr;
  p.op_count = 0;
  p.op_capacity = 0;
  p.repeat_depth = 0;
  p.slot_count = 0;
  p.reversion = PF_HEADER_WORDS;
  p.open_groups = 0;
  p.open_counted = -1;
  p.open_plain = 0;

  // A negative rank names no valid text: read it as an empty one.
  const i32 dims = rank > 0 ? rank : 0;
  const u64 reader_bytes = 20 + 20 * static_cast<u64>(dims);
  auto* r = static_cast<format_reader*>(std::malloc(reader_bytes));
  if (!r) return out_of_memory(p.return_errors, location, reader_bytes);
  r->position = 0;
  r->element_length = rank < 0 ? 0 : len;
  r->rank = dims;
  const unsigned char* base = static_cast<const unsigned char*>(fmt);
  if (dims > 0 && base) {
    const i64* head = static_cast<const i64*>(fmt);
    base = reinterpret_cast<const unsigned char*>(head[0]);
    if (base) {
      for (i32 k = 0; k < dims; ++k) {
        extents(r)[k] = static_cast<i32>(head[1 + k]);
        strides(r, dims)[k] = static_cast<i32>(head[1 + dims + k]);
        // An array without elements holds no characters at all.
        if (extents(r)[k] <= 0) r->element_length = 0;
      }
      // malloc leaves the counters and addresses unset, so the walk is started here, before any
      // character is read.
      reader_walk w{r, dims};
      varn::internal::first_element(w, dims, base);
    }
  }
  r->element = base;
  // Covers both a null scalar and a descriptor whose base address is null. Text and ops are not
  // allocated yet, so only the reader is freed.
  if (!base) {
    std::free(r);
    return varn::fail_statement(p.return_errors ? 1 : 0, err::unassociated_fmt, location);
  }

  // Needed before the first check of the text, since bad_format copies its excerpt from this
  // buffer.
  p.text = static_cast<char*>(std::malloc(kTextStep));
  if (!p.text) {
    std::free(r);
    return out_of_memory(p.return_errors, location, kTextStep);
  }
  p.text_capacity = kTextStep;

  i32 c;
  // get_c rather than read_c, so leading blanks are not saved and an empty text does not count as
  // one that ended too early.
  do c = get_c(r);
  while (is_white(c));
  // A text of blanks alone shows an empty excerpt with the caret at its end.
  if (c < 0) return bad_format(p, r);
  p.text[p.text_length++] = static_cast<char>(c);
  if (c != '(') return bad_format(p, r);

  p.ops = static_cast<i32*>(std::malloc(kOpStep * 4));
  if (!p.ops) {
    free_all(p, r);
    return out_of_memory(p.return_errors, location, kOpStep * 4);
  }
  p.op_capacity = kOpStep;
  // Header words 2 and 3, the sizes, are filled in once parsing is done.
  p.ops[0] = PF_MAGIC;
  p.ops[1] = PF_HEADER_WORDS;
  p.op_count = PF_HEADER_WORDS;

  if (i32 e = parse_group(p, r, PF_HEADER_WORDS, 1)) return e;
  if (i32 e = insert_ops(p, r, {FOP_END, p.reversion})) return e;
  // Ends the saved text with a NUL, which is counted in the text length stored in the header.
  if (i32 e = save_c(0, p, r)) return e;

  const i32 end = p.op_count;
  const i32 slots = p.slot_count;
  const i32 t = p.text_length;
  // Words after the header, ops and counter slots together; the text follows them.
  p.ops[2] = end + slots - PF_HEADER_WORDS;
  p.ops[3] = t;
  // The text is rounded up to whole words. With 20 op words, 2 slots and 13 characters the block
  // is 4 * (20 + 2 + 4) = 104 bytes, the slots at word 20 and the text at word 22.
  const u64 bytes = 4 * (static_cast<u64>(end) + static_cast<u64>(slots) +
                         (static_cast<u64>(t) + 3) / 4);
  auto* block = static_cast<i32*>(std::realloc(p.ops, bytes));
  if (!block) {
    free_all(p, r);
    return out_of_memory(p.return_errors, location, bytes);
  }
  std::memcpy(block + end + slots, p.text, static_cast<size_t>(t));
  *fmt_out = block;
  *counters_out = block + end;
  // The ops array lives on as block, which the caller now owns. counters_out points into it and
  // must not be freed separately. The slots themselves are left unset here.
  std::free(r);
  std::free(p.text);
  return 0;
}

}  // namespace

extern "C" {

i32 __f90_parse_format(i32** fmt_out, i32** counters_out, i32 return_errors,
                       const source_location* location, const void* fmt, i32 len,
                       i32 rank) noexcept {
  return parse_format(0, fmt_out, counters_out, return_errors, location, fmt, len, rank);
}

// Same parser with the compat bit on: it adds forms such as nR and a lone sign, and changes the
// meaning of others, such as T without a number and a lone B.
i32 __f90_parse_format_f77compat(i32** fmt_out, i32** counters_out, i32 return_errors,
                                 const source_location* location, const void* fmt, i32 len,
                                 i32 rank) noexcept {
  return parse_format(1, fmt_out, counters_out, return_errors, location, fmt, len, rank);
}

}  // extern "C"
