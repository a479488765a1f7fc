// The library's own write-out of a unit's bytes: the writes of a unit's
// file and stream, over short counts and EINTR, the pending output, FLUSH,
// and the synchronous-I/O flag that statement ends read. Not installed:
// compiled code writes and flushes units through the entries of unit_io.h.
#pragma once
#include <cstdio>

#include "error.h"
#include "unit_io.h"
#include "varn.h"

namespace varn {
// The synchronous-I/O flag (__f90_get_synchronous_flag), which every
// statement end reads: without a call.
extern u32 synchronous_flag;
inline bool synchronous_io() noexcept { return __atomic_load_n(&synchronous_flag, __ATOMIC_ACQUIRE); }

// How a write meets EINTR: tried again when the unit asks for it, or
// always, where the bytes are records that statements reported as written
// and no later write-out would send them (CLOSE, the end of the program).
enum class on_interrupt : bool { unit_flag, go_on };

// Writes len bytes to the unit's file (its stream when it has one), over
// short counts, and after EINTR again as `interrupt` says; *done (unless
// null) gets the count that went. 0 or errno. Whatever sends a unit's bytes
// sends them here: once some have gone, output continues where they went,
// and a line left behind (UF2_LINE_BEHIND) is behind no longer.
int write_bytes(unit_block* u, const void* from, u64 len, u64* done = nullptr,
                on_interrupt interrupt = on_interrupt::unit_flag) noexcept;
// The same at a file offset, which a descriptor's own offset keeps.
int write_bytes_at(unit_block* u, const void* from, u64 len, i64 offset) noexcept;
// The write-out of a unit's pending output when its last transfer was a
// write; 0 or errno. The write position advances over the bytes that went,
// also when the write fails: the bytes that did not go stay pending, in
// order, for the next write-out, and none goes twice.
int write_pending(unit_block* u, on_interrupt interrupt = on_interrupt::unit_flag) noexcept;
// The same for the pending bytes before `to` (at or after the first byte
// not yet written, at or before the end of what the buffer holds), whatever
// the last transfer was.
int write_pending_to(unit_block* u, u8* to) noexcept;
// Writes out what a stdio stream holds, as stdio's flush would, but by
// write(2) with exact counts (after EINTR again when `retry`): what does not
// go stays in the stream, in order, for its next flush. A wide stream and
// one that reads are flushed by stdio, which alone knows where their bytes
// go. Every flush of a unit's stream goes through here (the statements,
// the clean-up before a report and at exit); the text of a report, which
// stdio writes to standard error, is flushed by stdio. 0 or errno. The
// caller has the stream's lock.
int flush_stream(FILE* s, bool retry) noexcept;
// The same for a unit's stream, after EINTR again as `interrupt` says.
int flush_stream(unit_block* u, on_interrupt interrupt = on_interrupt::unit_flag) noexcept;
// After a failed WRITE on a unit with a stream: the bytes it left pending
// (the newline ending an open line, the rest of a record part of which
// went) are handed to the stream as far as its buffer takes them without a
// write, so that what C code writes to the stream next follows them.
void pass_pending_to_stream(unit_block* u) noexcept;
// The write-out of FLUSH, the stream's buffer included, after EINTR again
// as `interrupt` says: 0 or errno, the unit still held; and with the exits
// of __f90_flush_unit_a and _r.
int flush_unit(unit_block* u, on_interrupt interrupt = on_interrupt::unit_flag) noexcept;
void flush_unit_a(unit_block* u, i64 unit, const source_location* loc,
                  on_interrupt interrupt = on_interrupt::unit_flag) noexcept;
i32 flush_unit_r(unit_block* u, on_interrupt interrupt = on_interrupt::unit_flag) noexcept;
}  // namespace varn
