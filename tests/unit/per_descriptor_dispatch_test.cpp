// The dispatchers of the per-descriptor path over six engines that record
// what they are called with: for every dispatcher and iotype, the engine
// entry reached, the arguments it got (m and e dropped on reads, the real
// descriptors of a read at REAL and REALwd) and its result passed back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "descriptor_entries.h"
#include "vfe.h"

namespace {

using varn::vfe::read_engine;
using varn::vfe::write_engine;

struct call {
  int engine;  // the iotype whose table it is
  std::string entry;
  std::vector<i64> args;  // after the block; addresses as integers
  bool operator==(const call&) const = default;
};
std::vector<call> calls;
const void* block_seen = nullptr;

template <size_t N>
struct name {
  char text[N];
  constexpr name(const char (&t)[N]) { std::copy_n(t, N, text); }
};

template <class T>
i64 as_integer(T v) {
  if constexpr (std::is_pointer_v<T>)
    return static_cast<i64>(reinterpret_cast<intptr_t>(v));
  else
    return static_cast<i64>(v);
}

template <int io, name entry, class F>
struct recorder;
template <int io, name entry, class S, class... A>
struct recorder<io, entry, i32 (*)(S*, A...) noexcept> {
  static i32 call(S* s, A... a) noexcept {
    block_seen = s;
    calls.push_back({io, entry.text, {as_integer(a)...}});
    return 1000 + io;
  }
};

#define RECORD(NAME, OPS, T, IO) .NAME = recorder<IO, #NAME, decltype(T::NAME)>::call,
#define RECORD_CONTROLS(T, IO)                                                              \
  RECORD(Slash, , T, IO) RECORD(H, , T, IO) RECORD(Str, , T, IO) RECORD(Endfmt, , T, IO)    \
  RECORD(Dollar, , T, IO)

template <int io, class S>
constexpr write_engine<S> recording_write = {
    VARN_WRITE_DATA_DESCRIPTORS(RECORD, write_engine<S>, io) RECORD_CONTROLS(write_engine<S>, io)
    VARN_INTERVAL_WRITE_DESCRIPTORS(RECORD, write_engine<S>, io)};
template <int io, class S>
constexpr read_engine<S> recording_read = {
    VARN_READ_DATA_DESCRIPTORS(RECORD, read_engine<S>, io) RECORD_CONTROLS(read_engine<S>, io)};

struct recording {
  static constexpr auto dfr = recording_read<1, fmt_read_stmt>;
  static constexpr auto dfw = recording_write<2, fmt_direct_stmt>;
  static constexpr auto ifr = recording_read<3, fmt_internal_read_stmt>;
  static constexpr auto ifw = recording_write<4, fmt_internal_stmt>;
  static constexpr auto sfr = recording_read<5, fmt_read_stmt>;
  static constexpr auto sfw = recording_write<6, fmt_stmt>;
};
using dispatch = varn::vfe::dispatch<recording>;

char item[16];
const i64 at = as_integer(&item[0]);
const char* const chars = "chars";
const i64 chars_at = as_integer(chars);

// A dispatcher called with iotype io, and what its write and read engines
// are to receive.
struct expectation {
  const char* dispatcher;
  std::function<i32(int io, void* block)> run;
  call write, read;  // engine filled in per iotype
};

// The arguments of the data descriptors: w 5, d or m 3, e 2, type 13.
std::vector<expectation> data_descriptors() {
  auto none = [](auto f) { return [f](int io, void* b) { return f(io, b, 13, item, 8); }; };
  auto w = [](auto f) { return [f](int io, void* b) { return f(io, b, 5, 13, item, 8); }; };
  auto wd = [](auto f) { return [f](int io, void* b) { return f(io, b, 5, 3, 13, item, 8); }; };
  auto wde = [](auto f) {
    return [f](int io, void* b) { return f(io, b, 5, 3, 2, 13, item, 8); };
  };
  const std::vector<i64> a0 = {13, at, 8}, a1 = {5, 13, at, 8}, a2 = {5, 3, 13, at, 8},
                         a3 = {5, 3, 2, 13, at, 8};
  return {
      {"I", none(dispatch::I), {0, "I", a0}, {0, "I", a0}},
      {"Iwm", wd(dispatch::Iwm), {0, "Iwm", a2}, {0, "Iw", a1}},
      {"B", none(dispatch::B), {0, "B", a0}, {0, "B", a0}},
      {"Bwm", wd(dispatch::Bwm), {0, "Bwm", a2}, {0, "Bw", a1}},
      {"O", none(dispatch::O), {0, "O", a0}, {0, "O", a0}},
      {"Owm", wd(dispatch::Owm), {0, "Owm", a2}, {0, "Ow", a1}},
      {"Z", none(dispatch::Z), {0, "Z", a0}, {0, "Z", a0}},
      {"Zwm", wd(dispatch::Zwm), {0, "Zwm", a2}, {0, "Zw", a1}},
      {"A", none(dispatch::A), {0, "A", a0}, {0, "A", a0}},
      {"Aw", w(dispatch::Aw), {0, "Aw", a1}, {0, "Aw", a1}},
      {"L", none(dispatch::L), {0, "L", a0}, {0, "L", a0}},
      {"Lw", w(dispatch::Lw), {0, "Lw", a1}, {0, "Lw", a1}},
      {"Q", none(dispatch::Q), {0, "Q", a0}, {0, "Q", a0}},
      {"D", none(dispatch::D), {0, "D", a0}, {0, "REAL", a0}},
      {"Dwd", wd(dispatch::Dwd), {0, "Dwd", a2}, {0, "REALwd", a2}},
      {"Dwde", wde(dispatch::Dwde), {0, "Dwde", a3}, {0, "REALwd", a2}},
      {"E", none(dispatch::E), {0, "E", a0}, {0, "REAL", a0}},
      {"Ewd", wd(dispatch::Ewd), {0, "Ewd", a2}, {0, "REALwd", a2}},
      {"Ewde", wde(dispatch::Ewde), {0, "Ewde", a3}, {0, "REALwd", a2}},
      {"EN", none(dispatch::EN), {0, "EN", a0}, {0, "REAL", a0}},
      {"ENwd", wd(dispatch::ENwd), {0, "ENwd", a2}, {0, "REALwd", a2}},
      {"ENwde", wde(dispatch::ENwde), {0, "ENwde", a3}, {0, "REALwd", a2}},
      {"ES", none(dispatch::ES), {0, "ES", a0}, {0, "REAL", a0}},
      {"ESwd", wd(dispatch::ESwd), {0, "ESwd", a2}, {0, "REALwd", a2}},
      {"ESwde", wde(dispatch::ESwde), {0, "ESwde", a3}, {0, "REALwd", a2}},
      {"F", none(dispatch::F), {0, "F", a0}, {0, "REAL", a0}},
      {"Fwd", wd(dispatch::Fwd), {0, "Fwd", a2}, {0, "REALwd", a2}},
      {"G", none(dispatch::G), {0, "G", a0}, {0, "G", a0}},
      {"Gwd", wd(dispatch::Gwd), {0, "Gwd", a2}, {0, "Gwd", a2}},
      {"Gwde", wde(dispatch::Gwde), {0, "Gwde", a3}, {0, "Gwd", a2}},
      {"VDwd", wd(dispatch::VDwd), {0, "VDwd", a2}, {0, "INTERVALwd", a2}},
      {"VDwde", wde(dispatch::VDwde), {0, "VDwde", a3}, {0, "INTERVALwd", a2}},
      {"VEwd", wd(dispatch::VEwd), {0, "VEwd", a2}, {0, "INTERVALwd", a2}},
      {"VEwde", wde(dispatch::VEwde), {0, "VEwde", a3}, {0, "INTERVALwd", a2}},
      {"VENwd", wd(dispatch::VENwd), {0, "VENwd", a2}, {0, "INTERVALwd", a2}},
      {"VENwde", wde(dispatch::VENwde), {0, "VENwde", a3}, {0, "INTERVALwd", a2}},
      {"VESwd", wd(dispatch::VESwd), {0, "VESwd", a2}, {0, "INTERVALwd", a2}},
      {"VESwde", wde(dispatch::VESwde), {0, "VESwde", a3}, {0, "INTERVALwd", a2}},
      {"VFwd", wd(dispatch::VFwd), {0, "VFwd", a2}, {0, "INTERVALwd", a2}},
      {"VGwd", wd(dispatch::VGwd), {0, "VGwd", a2}, {0, "INTERVALwd", a2}},
      {"VGwde", wde(dispatch::VGwde), {0, "VGwde", a3}, {0, "INTERVALwd", a2}},
      {"Ywd", wd(dispatch::Ywd), {0, "Ywd", a2}, {0, "INTERVALwd", a2}},
      {"Ywde", wde(dispatch::Ywde), {0, "Ywde", a3}, {0, "INTERVALwd", a2}},
  };
}

// The control descriptors that reach the engine.
std::vector<expectation> control_descriptors() {
  return {
      {"Slash", [](int io, void* b) { return dispatch::Slash(io, b); }, {0, "Slash", {}},
       {0, "Slash", {}}},
      {"H", [](int io, void* b) { return dispatch::H(io, b, chars, 5); },
       {0, "H", {chars_at, 5}}, {0, "H", {chars_at, 5}}},
      {"Str", [](int io, void* b) { return dispatch::Str(io, b, chars, 3); },
       {0, "Str", {chars_at, 3}}, {0, "Str", {chars_at, 3}}},
      {"Endfmt 1", [](int io, void* b) { return dispatch::Endfmt(io, b, 1); },
       {0, "Endfmt", {1}}, {0, "Endfmt", {1}}},
      {"Endfmt 0", [](int io, void* b) { return dispatch::Endfmt(io, b, 0); },
       {0, "Endfmt", {0}}, {0, "Endfmt", {0}}},
      {"Colon without items", [](int io, void* b) { return dispatch::Colon(io, b, 0); },
       {0, "Endfmt", {0}}, {0, "Endfmt", {0}}},
      {"Dollar without items", [](int io, void* b) { return dispatch::Dollar(io, b, 0); },
       {0, "Dollar", {}}, {0, "Dollar", {}}},
      // The INTERVAL descriptors with the list exhausted: the engine's end of
      // the format, not their own entry.
      {"VEwd of no item",
       [](int io, void* b) { return dispatch::VEwd(io, b, 5, 3, 0, nullptr, 0); },
       {0, "Endfmt", {0}}, {0, "Endfmt", {0}}},
      {"Ywde of no item",
       [](int io, void* b) { return dispatch::Ywde(io, b, 5, 3, 2, 0, nullptr, 0); },
       {0, "Endfmt", {0}}, {0, "Endfmt", {0}}},
      // Data descriptors pass type 0 on like any other.
      {"I of no item", [](int io, void* b) { return dispatch::I(io, b, 0, nullptr, 0); },
       {0, "I", {0, 0, 0}}, {0, "I", {0, 0, 0}}},
  };
}

TEST(PerDescriptorDispatch, EveryDispatcherReachesItsEngineEntry) {
  std::vector<expectation> all = data_descriptors();
  for (expectation& e : control_descriptors()) all.push_back(e);
  for (const expectation& e : all) {
    for (int io = 1; io <= 6; ++io) {
      char block[256];
      calls.clear();
      block_seen = nullptr;
      const i32 rc = e.run(io, block);
      call want = io % 2 ? e.read : e.write;
      want.engine = io;
      ASSERT_EQ(calls.size(), 1u) << e.dispatcher << " iotype " << io;
      EXPECT_EQ(calls[0], want) << e.dispatcher << " iotype " << io << ": " << calls[0].entry;
      EXPECT_EQ(block_seen, block) << e.dispatcher;
      EXPECT_EQ(rc, 1000 + io) << e.dispatcher;
    }
  }
}

// ':' and '$' with items left, and the entries that act on the block
// themselves, call no engine.
TEST(PerDescriptorDispatch, InlineEntriesCallNoEngine) {
  for (int io = 1; io <= 6; ++io) {
    calls.clear();
    fmt_stmt w{};
    fmt_direct_stmt dw{};
    fmt_read_stmt r{};
    fmt_internal_stmt iw{};
    fmt_internal_read_stmt ir{};
    void* blocks[] = {nullptr, &r, &dw, &ir, &iw, &r, &w};
    void* b = blocks[io];
    EXPECT_EQ(dispatch::Colon(io, b, 1) + dispatch::Dollar(io, b, 7), 0);
    EXPECT_EQ(dispatch::sign(io, b, 1) + dispatch::Pk(io, b, 2) + dispatch::Radix(io, b, 8) +
                  dispatch::blanks(io, b, true) + dispatch::round(io, b, 4) +
                  dispatch::decimal(io, b, SF_DECIMAL_COMMA),
              0);
    EXPECT_TRUE(calls.empty()) << io;
  }
}

}  // namespace
