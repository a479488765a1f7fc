// DATE_AND_TIME, CPU_TIME and SYSTEM_CLOCK.
#include "date_time.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "character.h"
#include "platform.h"
#include "quad_arith.h"

namespace varn {
namespace {
int system_time_of_day(timeval* tv) noexcept { return gettimeofday(tv, nullptr); }
}  // namespace
time_of_day_source read_time_of_day = system_time_of_day;
}  // namespace varn

namespace {

// The start of CPU_TIME: first_time is stored before first_time_set is
// published, so a reader that sees the flag sees the start.
i64 first_time;
std::atomic<i32> first_time_set{0};
pthread_mutex_t time_lock = PTHREAD_MUTEX_INITIALIZER;

// Nanoseconds since the first call; that call itself gets 0.
i64 elapsed_nanoseconds() noexcept {
  if (first_time_set.load(std::memory_order_acquire)) return gethrtime() - first_time;
  pthread_mutex_lock(&time_lock);
  i64 d = 0;
  if (first_time_set.load(std::memory_order_relaxed)) {
    d = gethrtime() - first_time;
  } else {
    first_time = gethrtime();
    first_time_set.store(1, std::memory_order_release);
  }
  pthread_mutex_unlock(&time_lock);
  return d;
}

// A text into a character argument: cut to its length or padded with blanks.
void deliver(char* arg, i32 len, const char* text, int text_len) noexcept {
  if (arg && len > 0) __f90_s_copy(arg, text, len, text_len);
}

template <class Int>
void store_values(const dope_vector* values, const i64 (&v)[8]) noexcept {
  if (!values) return;
  const i64 extent = values->extent(1);
  const i64 n = extent < 8 ? extent : 8;
  char* base = reinterpret_cast<char*>(values->base_addr);
  const i64 stride = values->stride(1, 1);
  for (i64 i = 0; i < n; ++i) {
    const Int x = static_cast<Int>(v[i]);
    std::memcpy(base + i * stride, &x, sizeof x);
  }
}

template <class Int>
void date_and_time(char* date, char* time, char* zone, const dope_vector* values, i32 date_len,
                   i32 time_len, i32 zone_len) noexcept {
  timeval tv;
  tm t;
  bool known = varn::read_time_of_day(&tv) == 0;
  if (known) {
    // As localtime does: the conversion follows the TZ the program has now.
    tzset();
    const time_t seconds = tv.tv_sec;
    known = localtime_r(&seconds, &t) != nullptr;
  }
  if (!known) {
    static constexpr i64 unknown = -2147483647;
    deliver(date, date_len, "", 0);
    deliver(time, time_len, "", 0);
    deliver(zone, zone_len, "", 0);
    const i64 all_unknown[8] = {unknown, unknown, unknown, unknown,
                                unknown, unknown, unknown, unknown};
    store_values<Int>(values, all_unknown);
    return;
  }
  // Seconds east of UTC, daylight saving time included: what -altzone or
  // -timezone gives by the conversion's daylight flag.
  const long offset = t.tm_gmtoff;
  const long millis = static_cast<long>(tv.tv_usec) / 1000;
  char text[64];
  int n;
  if (date) {
    n = snprintf(text, sizeof text, "%d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    deliver(date, date_len, text, n);
  }
  if (time) {
    n = snprintf(text, sizeof text, "%02d%02d%02d.%03ld", t.tm_hour, t.tm_min, t.tm_sec, millis);
    deliver(time, time_len, text, n);
  }
  if (zone) {
    const long east = offset < 0 ? -offset : offset;
    n = snprintf(text, sizeof text, "%c%02ld%02ld", offset < 0 ? '-' : '+', east / 3600,
                 east % 3600 / 60);
    deliver(zone, zone_len, text, n);
  }
  const i64 v[8] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, offset / 60,
                    t.tm_hour,        t.tm_min,     t.tm_sec,  millis};
  store_values<Int>(values, v);
}

}  // namespace

extern "C" {

void _DATE_AND_TIME(char* date, char* time, char* zone, const dope_vector* values, i32 date_len,
                    i32 time_len, i32 zone_len) noexcept {
  date_and_time<i32>(date, time, zone, values, date_len, time_len, zone_len);
}

void _DATE_AND_TIME_8(char* date, char* time, char* zone, const dope_vector* values, i32 date_len,
                      i32 time_len, i32 zone_len) noexcept {
  date_and_time<i64>(date, time, zone, values, date_len, time_len, zone_len);
}

void __f95_cpu_time_4(float* time) noexcept {
  *time = static_cast<float>(static_cast<double>(elapsed_nanoseconds()) / 1000000000.0);
}

void __f95_cpu_time_8(double* time) noexcept {
  *time = static_cast<double>(elapsed_nanoseconds()) / 1000000000.0;
}

// Only REAL(8) precision: the x87 quotient is rounded to REAL(8) first.
void __f95_cpu_time_16(quadruple* time) noexcept {
  const long double q = static_cast<long double>(elapsed_nanoseconds()) / 1000000000.0L;
  const double d = static_cast<double>(q);
  _Qdtoq(time, &d);
}

void _SYSTEM_CLOCK(i32* count, i32* count_rate, i32* count_max) noexcept {
  // Microseconds, wrapping to 0 after 2147483647.
  if (count) *count = static_cast<i32>(static_cast<u64>(gethrtime()) / 1000 & 0x7FFFFFFF);
  if (count_rate) *count_rate = 1000000;
  if (count_max) *count_max = 2147483647;
}

void _SYSTEM_CLOCK_8(i64* count, i64* count_rate, i64* count_max) noexcept {
  if (count) *count = static_cast<i64>(static_cast<u64>(gethrtime()) & 0x7FFFFFFFFFFFFFFF);
  if (count_rate) *count_rate = 1000000000;
  if (count_max) *count_max = 9223372036854775807;
}

}  // extern "C"
