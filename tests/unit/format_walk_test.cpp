// The walk of formatted output over a parsed format, on a record layer of
// its own: which descriptor each item gets, where records end, what the
// control descriptors leave behind, and the errors that end a statement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "format.h"
#include "format_passes.h"
#include "format_walk.h"
#include "formatted.h"
#include "record.h"
#include "statements.h"
#include "text_layer.h"

namespace {

using varn::rec::cursor;

using text_layer_support::format_words;
using text_layer_support::text_layer;

struct statement_run {
  std::string text;          // records, the last one ended or kept open by the statement's end
  std::vector<i32> codes;    // the op code each item was given
  i32 result = 0;            // the first nonzero result
};

// A statement of `items` items: each item writes its number (1, 2, ...) as
// one character under the descriptor the walk gives it; then the walk after
// the last item and the record end (or '$').
statement_run run(text_layer& l, int items) {
  statement_run r;
  for (int i = 1; i <= items; ++i) {
    const i32 err = varn::rec::edit_next_item(l, [&](const i32* op) {
      r.codes.push_back(op[0]);
      EXPECT_EQ(l.f & FMT_REVERTED, 0u);
      const char digit = static_cast<char>('0' + i % 10);
      if (i32 e = varn::rec::allocate_field(l, 1)) return e;
      return varn::rec::put(l, &digit, 1);
    });
    if (err) {
      r.result = err;
      r.text = l.out + l.open_record();
      return r;
    }
  }
  const varn::rec::walk_stop w = varn::rec::walk_after_last_item(l);
  r.result = w.err;
  if (w.err == 0 && w.op[0] != FOP_DOLLAR) l.advance();
  r.text = l.out + l.open_record();
  return r;
}

TEST(FormatWalk, RecordsOfItemsAndDescriptors) {
  const struct {
    const char* format;
    int items;
    std::string text;
  } cases[] = {
      // Reversion ends each record; the last one is the statement's.
      {"(I5)", 3, "1\n2\n3\n"},
      {"(2I3,/,(I4))", 5, "12\n3\n4\n5\n"},
      {"(2(I1,'-'),'|')", 4, "1-2-|\n3-4-|\n"},
      {"(I1,2('<',I1,'>'))", 4, "1<2><3>\n<4><\n"},
      // After the last item the walk runs to ':' or the next data
      // descriptor; a slash there ends a record.
      {"(I2,'abc')", 1, "1abc\n"},
      {"(I2,:,'abc')", 1, "1\n"},
      {"(I2,/)", 1, "1\n\n"},
      {"(I2,'a',I2,'b')", 1, "1a\n"},
      {"(I2,3/)", 1, "1\n\n\n\n"},
      // Positions: T counts from the record start (0 or less: its first
      // column), TL stops there, X and TR move on without bound and add
      // nothing at the end of a record; -nX moves back as TL.
      {"(T5,'x',T1,'y',TL9,'z')", 0, "z   x\n"},
      {"('ab',3X)", 0, "ab\n"},
      {"('ab',3X,'c')", 0, "ab   c\n"},
      {"('abcd',-2X,'Z')", 0, "abZd\n"},
      {"('abcd',TL3,TR1,'Z')", 0, "abZd\n"},
      {"(3Habc,2H'',I1)", 1, "abc''1\n"},
      // No item: the whole format after the last one.
      {"(' ',/,'b')", 0, " \nb\n"},
      {"(I1,'x',$)", 1, "1x"},
  };
  for (const auto& t : cases) {
    format_words fw(t.format);
    text_layer l(fw);
    const statement_run r = run(l, t.items);
    EXPECT_EQ(r.result, 0) << t.format;
    EXPECT_EQ(r.text, t.text) << t.format;
    EXPECT_TRUE(l.failures.empty()) << t.format;
  }
}

TEST(FormatWalk, ItemsGetTheirDescriptors) {
  format_words fw("(A,2I3,(F5.1,L2))");
  text_layer l(fw);
  const statement_run r = run(l, 6);
  EXPECT_EQ(r.codes, (std::vector<i32>{FOP_A, FOP_IW, FOP_IW, FOP_FWD, FOP_LW, FOP_FWD}));
  // The walk stops on the descriptor's words: code, then its operands.
  format_words g("('x',I7.3)");
  text_layer m(g);
  const varn::rec::walk_stop w = varn::rec::write_to_data_edit_descriptor(m);
  ASSERT_EQ(w.err, 0);
  EXPECT_EQ(w.op[0], FOP_IWM);
  EXPECT_EQ(w.op[1], 7);
  EXPECT_EQ(w.op[2], 3);
  EXPECT_EQ(m.fc.op_pos, w.op - g.words);
  // Past it: its code and three operands, the last the descriptor's place
  // in the text.
  varn::rec::past_descriptor(m, w);
  EXPECT_EQ(m.fc.op_pos, w.op - g.words + 4);
  EXPECT_EQ(g.words[m.fc.op_pos], FOP_END);
}

// Modes set before a reversion hold for the records after it; the walk
// after the last item sets none.
TEST(FormatWalk, ModesLastThroughReversion) {
  format_words fw("(SP,2P,DC,RZ,(I2))");
  text_layer l(fw);
  ASSERT_EQ(run(l, 3).result, 0);
  EXPECT_EQ(l.out, "1\n2\n3\n");
  EXPECT_EQ(l.e.sign_mode, 1);
  EXPECT_EQ(l.e.scale, 2);
  EXPECT_EQ(l.f & (SF_DECIMAL_POINT | SF_DECIMAL_COMMA), u32{SF_DECIMAL_COMMA});
  EXPECT_EQ((l.f & SF_ROUND_MASK) >> SF_ROUND_SHIFT, 3u);

  format_words after("(I2,SU,-1P,DC,RN)");
  text_layer m(after);
  ASSERT_EQ(run(m, 1).result, 0);
  EXPECT_EQ(m.e.sign_mode, 2);
  EXPECT_EQ(m.e.scale, 0);
  EXPECT_EQ(m.f, 0u);

  format_words radix("(16R,I6,2R,I2,SS,I2)", true);
  text_layer r(radix);
  const varn::rec::walk_stop first = varn::rec::write_to_data_edit_descriptor(r);
  EXPECT_EQ(r.e.radix, 16);
  varn::rec::past_descriptor(r, first);
  varn::rec::write_to_data_edit_descriptor(r);
  EXPECT_EQ(r.e.radix, 2);
}

// A format whose reverted part holds no data edit descriptor ends the
// statement at the second end of format: nothing more is written.
TEST(FormatWalk, SecondReversionWithoutDescriptor) {
  for (bool compat : {false, true}) {
    format_words fw("('abc')");
    text_layer l(fw, compat ? u32{SF_F77_WRITE} : 0u);
    const statement_run r = run(l, 1);
    const i32 expected = compat ? err::format_error : err::item_without_descriptor;
    EXPECT_EQ(r.result, expected);
    EXPECT_EQ(r.text, "abc\nabc");
    EXPECT_EQ(l.failures, std::vector<i32>{expected});
  }
  // A data descriptor met between two ends of the format clears the mark.
  format_words fw("('a',I1)");
  text_layer l(fw);
  EXPECT_EQ(run(l, 3).result, 0);
  EXPECT_EQ(l.out, "a1\na2\na3\n");
}

TEST(FormatWalk, CorruptedOpCodes) {
  // Codes the table refuses, met before an item and after the last one.
  for (i32 code : {0, 61, 62, 65, 77, 81, 94, -3}) {
    for (bool trailing : {false, true}) {
      format_words fw(std::vector<i32>{FOP_X, 1, code, FOP_END, 4});
      text_layer l(fw);
      const varn::rec::walk_stop w = trailing ? varn::rec::walk_after_last_item(l)
                                              : varn::rec::write_to_data_edit_descriptor(l);
      EXPECT_EQ(w.err, err::corrupted_format) << code;
      EXPECT_EQ(l.failures, std::vector<i32>{err::corrupted_format}) << code;
    }
  }
  // A literal string of negative length is a negative field width.
  format_words fw(std::vector<i32>{FOP_STRING, -4, FOP_END, 4});
  text_layer l(fw);
  EXPECT_EQ(varn::rec::walk_after_last_item(l).err, err::negative_field_width);
}

// A repeated group that writes nothing and meets no data descriptor, of a
// few passes or of many: each format gives what its passes written out one
// by one give, records, result and the modes left, before an item and
// after the last one.
TEST(FormatWalk, IdleGroupsAsTheirPasses) {
  const struct {
    const char* before;
    const char* body;
    const char* after;
    int items;
  } cases[] = {
      {"(", "1X,TR2", ",I1)", 1},
      {"(", "5X", ",TL3,A)", 1},
      // TL stops at the record start on some passes and not on others.
      {"('abcdef',", "TL4,TR1", ",I1)", 1},
      {"('ab',", "TR3,TL5", ",I1)", 1},
      {"('ab',", "-3X,TR1", ",I1)", 1},
      {"('abc',", "TL1", ",I1)", 1},
      {"(", "TR5,TL3", ",I1)", 1},
      // T makes the position absolute; the moves after it add up again.
      {"('abcdefgh',", "TL1,T4,TR1", ",I1)", 1},
      {"('abcdefgh',", "TR2,T3,TL1,X", ",I1)", 1},
      // Nested groups, few passes or many inside.
      {"(", "3(X),TL1", ",I1)", 1},
      {"('abcdef',", "2(TR1,TL3),X", ",I1)", 1},
      {"(I1,", "2(X),2(TR2)", ",I1)", 2},
      {"('abcdef',", "TL5,2(TR1)", ",I1)", 1},
      {"('abcdef',", "30(TR1,TL2),X,40(TR1)", ",I1)", 1},
      // The modes as the last pass leaves them.
      {"(", "SP,2P,DC,RZ,SS", ",I1)", 1},
      {"(", "SU,-1P,2(DP,RC)", ",I1)", 1},
      // ':' and '$' do nothing while an item waits; after the last one the
      // walk stops at them.
      {"(I1,", "X,:,X", ",I1)", 2},
      {"(I1,", "X,:,X", ",'e')", 1},
      {"(", "X,$", ",I1)", 1},
      // After the last item the tabs still move, and a string shows where.
      {"(I1,", "2X,TL1", ",'e')", 1},
      // Reversion to an idle group, and a format of nothing else: the
      // second end of the format.
      {"(I1,", "X", ")", 2},
      {"(", "X", ")", 1},
  };
  for (const auto& t : cases) {
    for (int n : format_passes::counts) {
      const std::string repeated = t.before + format_passes::repeated(t.body, n) + t.after;
      format_words rf(repeated), uf(t.before + format_passes::unrolled(t.body, n) + t.after);
      text_layer rl(rf, 0, 2000), ul(uf, 0, 2000);
      const statement_run r = run(rl, t.items), u = run(ul, t.items);
      EXPECT_EQ(r.result, u.result) << repeated;
      EXPECT_EQ(r.text, u.text) << repeated;
      EXPECT_EQ(rl.failures, ul.failures) << repeated;
      EXPECT_EQ(rl.f, ul.f) << repeated;
      EXPECT_EQ(rl.e.scale, ul.e.scale) << repeated;
      EXPECT_EQ(rl.e.sign_mode, ul.e.sign_mode) << repeated;
    }
  }
}

// Counts of 2^31 - 1 at every level of a group end at once, with what the
// passes would leave: the modes of one pass, the position far past the
// record (a field there does not fit the buffer) and back.
TEST(FormatWalk, IdleGroupsOfAnyCount) {
  const struct {
    const char* format;
    bool compat;
    u32 flags;
    i32 result;
    std::string text;
    i32 sign_mode;
  } cases[] = {
      {"(2147483647(2147483647(BZ)),I5)", false, 0, 0, "1\n", 2},
      {"(2147483647(BZ),I5)", false, 0, 0, "1\n", 2},
      {"(2147483647(2147483647(SP)),I5)", false, 0, 0, "1\n", 1},
      {"(2147483647(2147483647(X)),I1)", false, 0, err::record_too_long, "", 2},
      {"(2147483647(2147483647(X)),T3,I1)", false, 0, 0, "  1\n", 2},
      {"(2147483647(2147483647(X)),2147483647(2147483647(TL1)),TR2,I1)", false, 0, 0,
       "  1\n", 2},
      // Three levels take the position to its far bound, not round the
      // address space, and back to where the passes leave it.
      {"(2147483647(2147483647(2147483647(X))),I1)", false, 0, err::record_too_long, "", 2},
      {"(2147483647(2147483647(2147483647(X))),T2,I1)", false, 0, 0, " 1\n", 2},
      {"(2147483647(2147483647(2147483647(TL2,TR1))),I1)", false, 0, 0, " 1\n", 2},
      // No data descriptor at all: one reversion, then the format error.
      {"(B2147483647BZ)", true, SF_F77_WRITE, err::format_error, "\n", 2},
      {"(2147483647(2147483647(SS)))", false, 0, err::item_without_descriptor, "\n", 2},
  };
  for (const auto& t : cases) {
    format_words fw(t.format, t.compat);
    text_layer l(fw, t.flags);
    const statement_run r = run(l, 1);
    EXPECT_EQ(r.result, t.result) << t.format;
    EXPECT_EQ(r.text, t.text) << t.format;
    EXPECT_EQ(l.e.sign_mode, t.sign_mode) << t.format;
  }
}

// Nesting deeper than most formats ever go collapses at every level too.
TEST(FormatWalk, DeeplyNestedIdleGroups) {
  // A format of body inside `levels` groups of `count`, then the rest.
  const auto nested = [](int levels, const std::string& count, const std::string& body,
                         const std::string& rest) {
    std::string t = "(";
    for (int i = 0; i < levels; ++i) t += count + "(";
    t += body;
    t.append(static_cast<size_t>(levels), ')');
    return t + rest;
  };
  const struct {
    std::string format;
    std::string text;
    i32 sign_mode;
  } cases[] = {
      // 2^20 passes of X, less 2^20 - 3 columns.
      {nested(20, "2", "X", ",TL1048573,I1)"), "   1\n", 2},
      {nested(60, "2147483647", "X,SP", ",T5,I1)"), "    1\n", 1},
      {nested(60, "2147483647", "TR1,TL1", ",I1)"), "1\n", 2},
  };
  for (const auto& t : cases) {
    format_words fw(t.format);
    text_layer l(fw);
    const statement_run r = run(l, 1);
    EXPECT_EQ(r.result, 0) << t.format;
    EXPECT_EQ(r.text, t.text) << t.format;
    EXPECT_EQ(l.e.sign_mode, t.sign_mode) << t.format;
  }
}

// Repeat ops that no parser writes: a group that jumps back into its body
// past its first op, and one nested in the slot of the group around it,
// which shares its counter. The walk does what the ops say.
TEST(FormatWalk, RepeatOpsNotAsParsed) {
  const struct {
    std::vector<i32> ops;
    size_t column;
  } cases[] = {
      // X once, then TR1 a hundred times.
      {{FOP_REPEAT, 0, 100, FOP_X, 1, FOP_TR, 1, FOP_REPEAT_END, 0, 9, FOP_IW, 1, 0, FOP_END, 4},
       101},
      // The inner group counts the shared counter down to 0: two passes of
      // X in all.
      {{FOP_REPEAT, 0, 50, FOP_REPEAT, 0, 2, FOP_X, 1, FOP_REPEAT_END, 0, 10, FOP_REPEAT_END, 0,
        7, FOP_IW, 1, 0, FOP_END, 4},
       2},
  };
  for (const auto& t : cases) {
    format_words fw(t.ops);
    i32 counters[2] = {};
    fw.counters = counters;
    text_layer l(fw);
    EXPECT_EQ(run(l, 1).text, std::string(t.column, ' ') + "1\n") << t.column;
  }
}

// Tab positions no parser writes: T0 and below go to the first column.
TEST(FormatWalk, TabToColumnBelowOne) {
  for (i32 n : {0, -5}) {
    format_words fw(std::vector<i32>{FOP_STRING, 3, 'a' | 'b' << 8 | 'c' << 16, FOP_T, n,
                                     FOP_STRING, 1, 'Z', FOP_END, 4});
    text_layer l(fw);
    ASSERT_EQ(varn::rec::walk_after_last_item(l).err, 0);
    EXPECT_EQ(l.open_record(), "Zbc") << n;
  }
}

// Slash counts no parser writes: 0 and below end no record.
TEST(FormatWalk, SlashWithoutCount) {
  format_words fw(std::vector<i32>{FOP_STRING, 1, 'a', FOP_SLASH, 0, FOP_SLASH, -2, FOP_STRING,
                                   1, 'b', FOP_END, 4});
  text_layer l(fw);
  ASSERT_EQ(varn::rec::walk_after_last_item(l).err, 0);
  EXPECT_EQ(l.out, "");
  EXPECT_EQ(l.open_record(), "ab");
}

}  // namespace
