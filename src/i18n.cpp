// The message catalog and the built-in message tables.
#include <nl_types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "error.h"
#include "report.h"

namespace {
// The text that %N in NLSPATH expands to, and the whole file name for an empty template. It goes
// into paths as it stands, with no suffix added.
constexpr char catalog_name[] = "VELD_KORT_QM_libf90";
// -1 is what catopen returns on failure, so it doubles as the mark of no catalog. Only try_catopen
// changes the variable, and nothing here closes the catalog, so texts obtained from catgets are
// not pulled away from under their users.
nl_catd catd = reinterpret_cast<nl_catd>(-1);

bool have_catalog() { return catd != reinterpret_cast<nl_catd>(-1); }
}  // namespace

extern "C" {

// Indexed by the error number less 1000, so 1013 is element 13 and the 222 elements end at 1221.
// Each gap in the numbering needs its nullptr: dropping one would shift the later texts to wrong
// numbers. Unless the catalog supplies a text, a nullptr or an empty entry makes error_line print
// the number alone.
const char* const __f90_runtime_error[222] = {
    /* 1000 */ "format error",
    /* 1001 */ "illegal unit number",
    /* 1002 */ "formatted I/O on unformatted unit",
    /* 1003 */ "unformatted I/O on formatted unit",
    /* 1004 */ "direct-access I/O on sequential-access unit",
    /* 1005 */ "sequential-access I/O on direct-access unit",
    /* 1006 */ "device does not support BACKSPACE",
    /* 1007 */ "off beginning of record",
    /* 1008 */ "can't stat file",
    /* 1009 */ "no * after repeat count",
    /* 1010 */ "record too long",
    /* 1011 */ "truncation failed",
    /* 1012 */ "incomprehensible list input",
    /* 1013 */ "out of free space",
    /* 1014 */ "unit not connected",
    /* 1015 */ "read unexpected character",
    /* 1016 */ "illegal logical input field",
    /* 1017 */ "'new' file exists",
    /* 1018 */ "can't find 'old' file",
    /* 1019 */ "unknown system error",
    /* 1020 */ "requires seek ability",
    /* 1021 */ "illegal argument",
    /* 1022 */ "negative repeat count",
    /* 1023 */ "illegal operation for channel or device",
    /* 1024 */ "reentrant I/O",
    /* 1025 */ "incompatible specifiers in open",
    /* 1026 */ "illegal input for namelist",
    /* 1027 */ "error in FILEOPT parameter",
    /* 1028 */ "writing not allowed",
    /* 1029 */ "reading not allowed",
    /* 1030 */ "integer overflow on input",
    /* 1031 */ "floating-point overflow on input",
    /* 1032 */ "floating-point underflow on input",
    /* 1033 */ "unsigned integer overflow on input",
    /* 1034 */ nullptr,
    /* 1035 */ nullptr,
    /* 1036 */ nullptr,
    /* 1037 */ "Subscript out of range.",
    /* 1038 */ "Substring out of range.",
    /* 1039 */ nullptr,
    /* 1040 */ nullptr,
    /* 1041 */ nullptr,
    /* 1042 */ nullptr,
    /* 1043 */ nullptr,
    /* 1044 */ nullptr,
    /* 1045 */ nullptr,
    /* 1046 */ nullptr,
    /* 1047 */ nullptr,
    /* 1048 */ nullptr,
    /* 1049 */ nullptr,
    /* 1050 */ nullptr,
    /* 1051 */ "default input unit closed",
    /* 1052 */ "default output unit closed",
    /* 1053 */ "direct-access READ from unconnected unit",
    /* 1054 */ "direct-access WRITE to unconnected unit",
    /* 1055 */ "unassociated internal unit",
    /* 1056 */ "null reference to internal unit",
    /* 1057 */ "empty internal file",
    /* 1058 */ "list-directed I/O on unformatted unit",
    /* 1059 */ "namelist I/O on unformatted unit",
    /* 1060 */ "tried to write past end of internal file",
    /* 1061 */ "unassociated ADVANCE specifier",
    /* 1062 */ "ADVANCE specifier is not 'YES' or 'NO'",
    /* 1063 */ "EOR specifier present for advancing input",
    /* 1064 */ "SIZE specifier present for advancing input",
    /* 1065 */ "negative or zero record number",
    /* 1066 */ "record not in file",
    /* 1067 */ "corrupted format",
    /* 1068 */ "unassociated input variable",
    /* 1069 */ "more I/O-list items than data edit descriptors",
    /* 1070 */ "zero stride in subscript triplet",
    /* 1071 */ "zero step in implied DO-loop",
    /* 1072 */ "negative field width",
    /* 1073 */ "zero field width",
    /* 1074 */ "character string edit descriptor reached on input",
    /* 1075 */ "Hollerith edit descriptor reached on input",
    /* 1076 */ "no digits found in digit string",
    /* 1077 */ "no digits found in exponent",
    /* 1078 */ "scale factor out of range",
    /* 1079 */ "digit equals or exceeds radix",
    /* 1080 */ "unexpected character in integer field",
    /* 1081 */ "unexpected character in real field",
    /* 1082 */ "unexpected character in logical field",
    /* 1083 */ "unexpected character in integer value",
    /* 1084 */ "unexpected character in real value",
    /* 1085 */ "unexpected character in complex value",
    /* 1086 */ "unexpected character in logical value",
    /* 1087 */ "unexpected character in character value",
    /* 1088 */ "unexpected character before NAMELIST group name",
    /* 1089 */ "NAMELIST group name does not match the name in the program",
    /* 1090 */ "unexpected character in NAMELIST item",
    /* 1091 */ "unmatched parenthesis in NAMELIST item name",
    /* 1092 */ "variable not in NAMELIST group",
    /* 1093 */ "too many subscripts in NAMELIST object name",
    /* 1094 */ "not enough subscripts in NAMELIST object name",
    /* 1095 */ "zero stride in NAMELIST object name",
    /* 1096 */ "empty section subscript in NAMELIST object name",
    /* 1097 */ "subscript out of bounds in NAMELIST object name",
    /* 1098 */ "empty substring in NAMELIST object name",
    /* 1099 */ "substring out of range in NAMELIST object name",
    /* 1100 */ "unexpected component name in NAMELIST object name",
    /* 1101 */ "unexpected character in unsigned integer field",
    /* 1102 */ "unexpected character in unsigned integer value",
    /* 1103 */ nullptr,
    /* 1104 */ nullptr,
    /* 1105 */ nullptr,
    /* 1106 */ nullptr,
    /* 1107 */ nullptr,
    /* 1108 */ nullptr,
    /* 1109 */ nullptr,
    /* 1110 */ nullptr,
    /* 1111 */ "unassociated ACCESS specifier",
    /* 1112 */ "unassociated ACTION specifier",
    /* 1113 */ "unassociated BINARY specifier",
    /* 1114 */ "unassociated BLANK specifier",
    /* 1115 */ "unassociated DELIM specifier",
    /* 1116 */ "unassociated DIRECT specifier",
    /* 1117 */ "unassociated FILE specifier",
    /* 1118 */ "unassociated FMT specifier",
    /* 1119 */ "unassociated FORM specifier",
    /* 1120 */ "unassociated FORMATTED specifier",
    /* 1121 */ "unassociated NAME specifier",
    /* 1122 */ "unassociated PAD specifier",
    /* 1123 */ "unassociated POSITION specifier",
    /* 1124 */ "unassociated READ specifier",
    /* 1125 */ "unassociated READWRITE specifier",
    /* 1126 */ "unassociated SEQUENTIAL specifier",
    /* 1127 */ "unassociated STATUS specifier",
    /* 1128 */ "unassociated UNFORMATTED specifier",
    /* 1129 */ "unassociated WRITE specifier",
    /* 1130 */ "zero length file name",
    /* 1131 */ "ACCESS specifier is not 'SEQUENTIAL' or 'DIRECT'",
    /* 1132 */ "ACTION specifier is not 'READ', 'WRITE' or 'READWRITE'",
    /* 1133 */ "BLANK specifier is not 'ZERO' or 'NULL'",
    /* 1134 */ "DELIM specifier is not 'APOSTROPHE', 'QUOTE', or 'NONE'",
    /* 1135 */ "unexpected FORM specifier",
    /* 1136 */ "PAD specifier is not 'YES' or 'NO'",
    /* 1137 */ "POSITION specifier is not 'APPEND', 'ASIS', or 'REWIND'",
    /* 1138 */ "RECL specifier is zero or negative",
    /* 1139 */ "no record length specified for direct-access file",
    /* 1140 */ "unexpected STATUS specifier",
    /* 1141 */ "status is specified and not 'OLD' for connected unit",
    /* 1142 */ "STATUS specifier is not 'KEEP' or 'DELETE'",
    /* 1143 */ "status 'KEEP' specified for a scratch file",
    /* 1144 */ "impossible status value",
    /* 1145 */ "a file name has been specified for a scratch file",
    /* 1146 */ "attempting to open a unit that is being read from or written to",
    /* 1147 */ "attempting to close a unit that is being read from or written to",
    /* 1148 */ "attempting to open a directory",
    /* 1149 */ "status is 'OLD' and the file is a dangling symbolic link",
    /* 1150 */ "status is 'NEW' and the file is a symbolic link",
    /* 1151 */ "no free scratch file names",
    /* 1152 */ "specifier ACCESS='STREAM' for default unit",
    /* 1153 */ "stream-access to default unit",
    /* 1154 */ "The buffer size value in a FILEOPT= specifier is zero or negative",
    /* 1155 */ "The buffer size value in a FILEOPT= specifier is out of range",
    /* 1156 */ nullptr,
    /* 1157 */ nullptr,
    /* 1158 */ nullptr,
    /* 1159 */ nullptr,
    /* 1160 */ nullptr,
    /* 1161 */ "device does not support REWIND",
    /* 1162 */ "read permission required for BACKSPACE",
    /* 1163 */ "BACKSPACE on direct-access unit",
    /* 1164 */ "BACKSPACE on binary unit",
    /* 1165 */ "end-of-file seen while backspacing",
    /* 1166 */ "write permission required for ENDFILE",
    /* 1167 */ "ENDFILE on direct-access unit",
    /* 1168 */ "stream-access to sequential or direct-access unit",
    /* 1169 */ "stream-access to unconnected unit",
    /* 1170 */ "direct-access to stream-access unit",
    /* 1171 */ "incorrect value of POS specifier",
    /* 1172 */ "unassociated ASYNCHRONOUS specifier",
    /* 1173 */ "unassociated DECIMAL specifier",
    /* 1174 */ "unassociated IOMSG specifier",
    /* 1175 */ "unassociated ROUND specifier",
    /* 1176 */ "unassociated STREAM specifier",
    /* 1177 */ "ASYNCHRONOUS specifier is not 'YES' or 'NO'",
    /* 1178 */ "ROUND specifier is not 'UP', 'DOWN', 'ZERO', 'NEAREST', 'COMPATIBLE' or 'PROCESSOR_DEFINED'",
    /* 1179 */ "DECIMAL specifier is not 'POINT' or 'COMMA'",
    /* 1180 */ "RECL specifier is not allowed in OPEN statement for stream-access unit",
    /* 1181 */ "attempting to allocate an allocated array",
    /* 1182 */ "deallocating an unassociated pointer",
    /* 1183 */ "deallocating an unallocated allocatable array",
    /* 1184 */ "deallocating an allocatable array through a pointer",
    /* 1185 */ "deallocating an object not allocated by an ALLOCATE statement",
    /* 1186 */ "deallocating a part of an object",
    /* 1187 */ "deallocating a larger object than was allocated",
    /* 1188 */ "unassociated FILEOPT specifier",
    /* 1189 */ "FILEOPT specifier is not 'EOF', 'NOPAD' or 'BUFFER=N'",
    /* 1190 */ "input statement requires more data, than the record contains",
    /* 1191 */ "BACKSPACE on the file, connected for unformatted stream access",
    /* 1192 */ "unallocated array passed to array intrinsic function",
    /* 1193 */ "illegal rank %d",
    /* 1194 */ "small source size",
    /* 1195 */ "zero array size",
    /* 1196 */ "negative elements in shape",
    /* 1197 */ "illegal kind",
    /* 1198 */ nullptr,
    /* 1199 */ nullptr,
    /* 1200 */ nullptr,
    /* 1201 */ nullptr,
    /* 1202 */ nullptr,
    /* 1203 */ nullptr,
    /* 1204 */ nullptr,
    /* 1205 */ nullptr,
    /* 1206 */ nullptr,
    /* 1207 */ nullptr,
    /* 1208 */ nullptr,
    /* 1209 */ nullptr,
    /* 1210 */ nullptr,
    /* 1211 */ "unexpected form of interval value\n",
    /* 1212 */ "invalid interval value\n",
    /* 1213 */ "asynchronous I/O on unconnected unit",
    /* 1214 */ "asynchronous I/O on synchronous unit",
    /* 1215 */ "a data edit descriptor and I/O list item type are incompatible",
    /* 1216 */ "current I/O list item doesn't match with any data edit descriptor",
    /* 1217 */ "illegal CORR_ACTION value",
    /* 1218 */ "infinite loop occurred due to I/O handler enabled",
    /* 1219 */ "",
    /* 1220 */ "the number of requested bytes is greater than it is supported on the target platform",
    /* 1221 */ "data in a UNION cannot be read from or written to an incompatible file type",
};

// The same scheme from 2000 on: 2023 is element 23, the last. The gaps from 2006 to 2020 keep the
// lock errors at their numbers.
const char* const __f90_posix9_error[24] = {
    /* 2000 */ nullptr,
    /* 2001 */ "invalid constant, structure, or component name",
    /* 2002 */ "handle not created",
    /* 2003 */ "character argument too short",
    /* 2004 */ "array argument too long or too short",
    /* 2005 */ "end of file, record, or directory stream",
    /* 2006 */ nullptr,
    /* 2007 */ nullptr,
    /* 2008 */ nullptr,
    /* 2009 */ nullptr,
    /* 2010 */ nullptr,
    /* 2011 */ nullptr,
    /* 2012 */ nullptr,
    /* 2013 */ nullptr,
    /* 2014 */ nullptr,
    /* 2015 */ nullptr,
    /* 2016 */ nullptr,
    /* 2017 */ nullptr,
    /* 2018 */ nullptr,
    /* 2019 */ nullptr,
    /* 2020 */ nullptr,
    /* 2021 */ "lock not initialized",
    /* 2022 */ "deadlock in using lock variable",
    /* 2023 */ "lock not set",
};

// Indexed by the kind of a source_location. The conversions must agree with what __f90_write_loc
// passes: nothing for 30 to 36, line, column and file name for 37, line and file name for the
// others. Translations are checked against these entries, so changing a conversion here also
// changes which translations are accepted.
const char* const __f90_loc_format[61] = {
    /* 0 */ nullptr,
    /* 1 */ " Location:  the ALLOCATE statement at line %ld of \"%s\"\n",
    /* 2 */ " Location:  the assignment statement at line %ld of \"%s\"\n",
    /* 3 */ " Location:  the BACKSPACE statement at line %ld of \"%s\"\n",
    /* 4 */ " Location:  the CALL statement at line %ld of \"%s\"\n",
    /* 5 */ " Location:  the CLOSE statement at line %ld of \"%s\"\n",
    /* 6 */ " Location:  the DEALLOCATE statement at line %ld of \"%s\"\n",
    /* 7 */ " Location:  the DECODE statement at line %ld of \"%s\"\n",
    /* 8 */ " Location:  the DO statement at line %ld of \"%s\"\n",
    /* 9 */ " Location:  the ENCODE statement at line %ld of \"%s\"\n",
    /* 10 */ " Location:  the ENDFILE statement at line %ld of \"%s\"\n",
    /* 11 */ " Location:  the FORALL statement at line %ld of \"%s\"\n",
    /* 12 */ " Location:  the GO TO statement at line %ld of \"%s\"\n",
    /* 13 */ " Location:  the IF statement at line %ld of \"%s\"\n",
    /* 14 */ " Location:  the INQUIRE statement at line %ld of \"%s\"\n",
    /* 15 */ " Location:  the OPEN statement at line %ld of \"%s\"\n",
    /* 16 */ " Location:  the NULLIFY statement at line %ld of \"%s\"\n",
    /* 17 */ " Location:  the PAUSE statement at line %ld of \"%s\"\n",
    /* 18 */ " Location:  the pointer assignment statement at line %ld of \"%s\"\n",
    /* 19 */ " Location:  the PRINT statement at line %ld of \"%s\"\n",
    /* 20 */ " Location:  the READ statement at line %ld of \"%s\"\n",
    /* 21 */ " Location:  the REWIND statement at line %ld of \"%s\"\n",
    /* 22 */ " Location:  the SELECT CASE statement at line %ld of \"%s\"\n",
    /* 23 */ " Location:  the STOP statement at line %ld of \"%s\"\n",
    /* 24 */ " Location:  the WHERE statement at line %ld of \"%s\"\n",
    /* 25 */ " Location:  the WRITE statement at line %ld of \"%s\"\n",
    /* 26 */ " Location:  the ACCEPT statement at line %ld of \"%s\"\n",
    /* 27 */ " Location:  the TYPE statement at line %ld of \"%s\"\n",
    /* 28 */ " Location:  the WAIT statement at line %ld of \"%s\"\n",
    /* 29 */ " Location:  the AUTOMATIC variable declaration at line %ld of \"%s\"\n",
    /* 30 */ " Location:  the library routine \"f90_init\"\n",
    /* 31 */ " Location:  the library routine \"__mapunit\"\n",
    /* 32 */ " Location:  the library routine \"__newunit\"\n",
    /* 33 */ " Location:  the library routine \"OMP_SET_LOCK\"\n",
    /* 34 */ " Location:  the library routine \"OMP_UNSET_LOCK\"\n",
    /* 35 */ " Location:  the library routine \"OMP_TEST_LOCK\"\n",
    /* 36 */ " Location:  the library routine \"ttynam\"\n",
    /* 37 */ " Location:  line %ld column %ld of '%s'\n",
    /* 38 */ " Location:  line %ld of \"%s\"\n",
    /* 39 */ " Location:  the library routine \"isatty\"\n",
    /* 40 */ " UNUSED: reserved for future runtime errors",
    /* 41 */ " UNUSED: reserved for future runtime errors",
    /* 42 */ " UNUSED: reserved for future runtime errors",
    /* 43 */ " UNUSED: reserved for future runtime errors",
    /* 44 */ " UNUSED: reserved for future runtime errors",
    /* 45 */ " UNUSED: reserved for future runtime errors",
    /* 46 */ " UNUSED: reserved for future runtime errors",
    /* 47 */ " UNUSED: reserved for future runtime errors",
    /* 48 */ " UNUSED: reserved for future runtime errors",
    /* 49 */ " UNUSED: reserved for future runtime errors",
    /* 50 */ " UNUSED: reserved for future runtime errors",
    /* 51 */ " UNUSED: reserved for future runtime errors",
    /* 52 */ " UNUSED: reserved for future runtime errors",
    /* 53 */ " UNUSED: reserved for future runtime errors",
    /* 54 */ " UNUSED: reserved for future runtime errors",
    /* 55 */ " UNUSED: reserved for future runtime errors",
    /* 56 */ " UNUSED: reserved for future runtime errors",
    /* 57 */ " UNUSED: reserved for future runtime errors",
    /* 58 */ " UNUSED: reserved for future runtime errors",
    /* 59 */ " UNUSED: reserved for future runtime errors",
    /* 60 */ " Location:  the FLUSH statement at line %ld of \"%s\"\n",
};

// The callers fix the indexes, as in fmt_or(5, ...), whose fallback literal repeats the entry.
// Conversions must agree with the arguments passed there: entry 8 takes a long long, entry 6 an
// unsigned long long, and entry 5 a number before its text. Entries 14 to 16 and 17 to 19 have the
// same wording but take the value as a long or as a string.
const char* const __f90_misc_format[30] = {
    /* 0 */ nullptr,
    /* 1 */ "\n ******  FORTRAN RUN-TIME SYSTEM  ******\n",
    /* 2 */ " End-of-file:  -1\n",
    /* 3 */ " End-of-record:  -2\n",
    /* 4 */ " Error %d\n",
    /* 5 */ " Error %d:  %s\n",
    /* 6 */ " Bytes requested:  %llu\n",
    /* 7 */ " Expected %llu bytes, got %llu bytes\n",
    /* 8 */ " Unit:  %lld\n",
    /* 9 */ " Unit:  *\n",
    /* 10 */ " Record number %lld\n",
    /* 11 */ " Status:  %s\n",
    /* 12 */ " File:  %s\n",
    /* 13 */ " Unknown error",
    /* 14 */ "Subscript number %ld has value %ld in array '%s'\n",
    /* 15 */ "The ending point has value %ld for substring of '%s'\n",
    /* 16 */ "The starting point has value %ld for substring of '%s'\n",
    /* 17 */ "Subscript number %ld has value %s in array '%s'\n",
    /* 18 */ "The ending point has value %s for substring of '%s'\n",
    /* 19 */ "The starting point has value %s for substring of '%s'\n",
    /* 20 */ " An array expression does not conform : dim %ld is %ld , not %ld\n",
    /* 21 */ " Arguments of function \"%s\" do not conform : dim %ld is %ld , not %ld\n",
    /* 22 */ " Format string is empty!\n",
    /* 23 */ " Format string:    \"%s\"\n",
    /* 24 */ " Incorrect symbol:  %s^\n",
    /* 25 */ " Format string has no right parenthesis!\n",
    /* 26 */ " The SOURCE argument to RESHAPE is not large enough : it has %ld elements and needs "
             "to have %ld elements\n",
    /* 27 */ " Attempting to use an unassociated POINTER '%s'\n",
    /* 28 */ " Attempting to use an unallocated ALLOCATABLE '%s'\n",
    /* 29 */ " Attempting to use a missing optional dummy '%s'\n",
};

// In entries 1 and 4, %.*s takes an int length before the pointer, so the text needs no NUL within
// that length. A translation with a plain %s is refused, since printf would take the length for
// the pointer.
const char* const __f90_ps_format[8] = {
    /* 0 */ nullptr,
    /* 1 */ "STOP: %.*s\n",
    /* 2 */ "STOP: %d\n",
    /* 3 */ "PAUSE\n",
    /* 4 */ "PAUSE: %.*s\n",
    /* 5 */ "To continue execution, type \"go\"\n",
    /* 6 */ "To continue execution, type Control-C or \"kill -2 %d\"\n",
    /* 7 */ "Execution resumed after PAUSE.\n",
};

}  // extern "C"

namespace varn {

namespace {
// The shape of one conversion specification: what printf reads for it and
// how much it may write.
struct conversion {
  char letter;
  char length;  // the length modifier, 'L' and 'q' on integers as "ll" ('w')
  // A '*' makes printf fetch an extra int before the value, which moves the arguments after it;
  // hence both star flags are part of the shape.
  bool star_width;
  bool star_precision;
};

// A numeric width or precision beyond this could make one report line
// arbitrarily long.
constexpr int max_field = 64;

// Reads the digits of a width or precision; false beyond max_field.
bool field_digits(const char*& p) {
  int v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    // Checked at each digit, so v stays below 650 and cannot overflow however long the digits run:
    // 100 goes 1, 10, 100 and fails at the third digit, while 64 passes.
    if (v > max_field) return false;
  }
  return true;
}

// Writes the conversions of fmt into out (at most cap); returns the count,
// or -1 for a format that cannot be vetted (%n, positional, unknown, wide,
// an over-long field).
int conversions(const char* fmt, conversion* out, int cap) {
  int n = 0;
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    // %% prints a percent sign and takes no argument, so it leaves no entry. A '%' at the very end
    // falls through to the letter check below and is refused there, before the loop could step
    // past the terminator.
    if (*p == '%') continue;
    conversion c{};
    while (*p && std::strchr("-+ #0'I", *p)) ++p;
    // The value of a '*' comes from the caller's arguments, not from the text, so max_field does
    // not apply to it.
    if (*p == '*') {
      c.star_width = true;
      ++p;
    } else if (!field_digits(p)) {
      return -1;
    }
    // In %1$s the 1 has been read as a width by now; the '$' shows that it was an argument number.
    // Refusing it means that an accepted translation keeps the built-in order of arguments.
    if (*p == '$') return -1;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        c.star_precision = true;
        ++p;
      } else if (!field_digits(p)) {
        return -1;
      }
    }
    char len[3] = {};
    for (int k = 0; *p && std::strchr("hljztqL", *p); ++p) {
      // No valid modifier has more than two letters, so %llld is refused here, before a third
      // letter could take the last slot of len.
      if (k == 2) return -1;
      len[k++] = *p;
    }
    // strchr also finds the terminating NUL, so *p is tested first; without that, a format that
    // ends in mid-conversion would seem to have a valid letter.
    const bool integer = *p && std::strchr("diouxX", *p);
    if (!*p || !std::strchr("diouxXceEfFgGaAsp", *p)) return -1;
    if (len[0] == 0) {
      c.length = 0;
    } else if (len[1] == 0) {
      // glibc's 'L' is "ll" on integers and makes 'c' and 's' wide.
      c.length = integer && (len[0] == 'L' || len[0] == 'q') ? 'w' : len[0];
    } else if (len[0] == len[1] && (len[0] == 'h' || len[0] == 'l')) {
      // Doubled letters fold to one char: ll becomes 'w' and hh becomes 'H'. So %lld and %Ld
      // compare equal, while %ld keeps its 'l' and matches neither. Mixed pairs such as hl are
      // refused.
      c.length = len[0] == 'l' ? 'w' : 'H';
    } else {
      return -1;
    }
    if ((*p == 'c' || *p == 's') && c.length != 0) return -1;
    c.letter = *p;
    // A format with more conversions than out can hold is refused whole, not judged by its first
    // part.
    if (n >= cap) return -1;
    out[n++] = c;
  }
  return n;
}
}  // namespace

// Parses both formats and compares them conversion by conversion, in order. Flags, widths and
// precisions given as digits up to max_field, and the words around them, may differ: " Fehler %5d"
// fits " Error %d", but " Fehler %s" does not. Letters must be identical, so even %i does not
// stand in for %d.
bool same_conversions(const char* fmt, const char* def) noexcept {
  if (!fmt || !def) return false;
  conversion a[16], b[16];
  int na = conversions(fmt, a, 16);
  int nb = conversions(def, b, 16);
  // A failed def needs no test of its own: past the first condition na is not negative, so an nb
  // of -1 makes the counts differ.
  if (na < 0 || na != nb) return false;
  for (int i = 0; i < na; ++i)
    if (a[i].letter != b[i].letter || a[i].length != b[i].length ||
        a[i].star_width != b[i].star_width || a[i].star_precision != b[i].star_precision)
      return false;
  return true;
}

const char* catalog_locale() noexcept {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = getenv(var);
    // A variable that is set but empty counts as unset: with LC_ALL empty, LC_MESSAGES unset and
    // LANG=de_DE.UTF-8 the loop goes on to LANG. The pointer refers to the environment itself, so
    // it holds only until that variable is changed.
    if (v && *v) return v;
  }
  return "C";
}

// Builds one path for each ':'-separated template of nlspath and hands it to try_path, in order,
// until a call returns true; the result is false when none did. The path lives in a stack buffer
// that the next template overwrites, so a callback that wants to keep it must copy it.
bool for_each_catalog_path(const char* nlspath, const char* locale, const char* name,
                           bool (*try_path)(const char*, void*), void* ctx) noexcept {
  // Language, territory and codeset of the locale name.
  const char* us = std::strchr(locale, '_');
  // de_DE.UTF-8@euro splits into de, DE and UTF-8. A name without '_', such as C, is all language,
  // and %t and %c then expand to nothing.
  const char* lang = locale;
  size_t lang_len = us ? static_cast<size_t>(us - locale) : std::strlen(locale);
  const char* terr = "";
  size_t terr_len = 0;
  const char* code = "";
  size_t code_len = 0;
  if (us) {
    terr = us + 1;
    const char* dot = std::strchr(terr, '.');
    terr_len = dot ? static_cast<size_t>(dot - terr) : std::strlen(terr);
    if (dot) {
      code = dot + 1;
      const char* at = std::strchr(code, '@');
      code_len = at ? static_cast<size_t>(at - code) : std::strlen(code);
    }
  }

  constexpr size_t max_path = 1024;
  // The extra char leaves room for the NUL when len has reached max_path.
  char path[max_path + 1];
  const char* p = nlspath;
  while (*p) {
    size_t len = 0;
    auto put = [&](char c) {
      if (len >= max_path) return false;
      path[len++] = c;
      return true;
    };
    // The "./" is written ahead because only the finished path shows whether it is needed. catopen
    // takes a name with a slash as a path but searches NLSPATH for a name without one, so a
    // template such as %N must become "./" and the name.
    put('.');
    put('/');
    if (*p == ':') {  // an empty template: the catalog in the current directory
      for (const char* q = name; *q; ++q) put(*q);
      path[len] = '\0';
      if (try_path(path, ctx)) return true;
      // Steps over the ':' so that the next template starts after it: ":a" yields the empty
      // template and then a, while "a::b" yields a, the empty one and b.
      ++p;
      continue;
    }
    bool slash = false;
    bool full = false;
    // counts tells whether a '/' in this text lets the path go out without the "./" in front; it
    // is false for the catalog name alone.
    auto put_text = [&](const char* t, size_t n, bool counts) {
      for (size_t i = 0; i < n && !full; ++i) {
        if (!put(t[i])) full = true;
        else if (counts && t[i] == '/') slash = true;
      }
    };
    while (*p && *p != ':') {
      if (full) {  // the rest of a template that does not fit is skipped
        ++p;
        continue;
      }
      if (*p != '%') {
        put_text(p++, 1, true);
        continue;
      }
      ++p;
      switch (*p) {
        // A '%' as the last character of NLSPATH: p stays on the NUL, and the test after the
        // switch keeps it there.
        case '\0': break;
        case 'N': put_text(name, std::strlen(name), false); break;
        case 'L': put_text(locale, std::strlen(locale), true); break;
        case 'l': put_text(lang, lang_len, true); break;
        case 't': put_text(terr, terr_len, true); break;
        case 'c': put_text(code, code_len, true); break;
        // %% gives '%' this way, and an unknown letter stands for itself without the '%'.
        default: put_text(p, 1, true); break;
      }
      if (*p) ++p;
    }
    path[len] = '\0';
    // Skipping two characters drops the "./": /cat/%l/%N with locale de_DE goes out as /cat/de/
    // and the name, an absolute path, instead of one below the current directory.
    if (try_path(slash ? path + 2 : path, ctx)) return true;
    if (*p == ':') ++p;  // a ':' that ends NLSPATH adds no empty template
  }
  return false;
}

// Numbers below 1000, negative ones included, go to strerror as errno values. From 1000 up the
// result can be nullptr, for a gap or for a number past the tables such as 1500, so callers must
// test it as error_line does.
const char* error_text(i32 n) noexcept {
  if (n >= 1000 && n < 2000) return __f90_rmsg(n);
  if (n >= 2000) return __f90_pmsg(n);
  return strerror(n);
}

}  // namespace varn

namespace {
// The callback for for_each_catalog_path: true ends the walk, so the first template that leads to
// a catalog wins and later ones are not opened. The context pointer goes unused because the result
// is kept in catd.
bool try_catopen(const char* path, void*) {
  nl_catd d = catopen(path, NL_CAT_LOCALE);
  if (d == reinterpret_cast<nl_catd>(-1)) return false;
  catd = d;
  return true;
}

// Serves the error texts, which error_line passes to printf as an argument of %s, so their
// conversions need no check. catgets returns def itself when the catalog has no such message, even
// when def is nullptr.
const char* lookup(int set, int n, const char* def) {
  if (!have_catalog()) return def;
  return catgets(catd, set, n, def);
}

// A translated format is used only when every conversion has the built-in
// one's shape: the catalog comes from the environment and must not be able
// to make printf read arguments that were never passed, read a text past
// its length, or write a field of any size.
const char* lookup_format(int set, int n, const char* def) {
  // A nullptr entry has no shape to compare with, so the catalog is not asked at all and the
  // caller falls back, as fmt_or and __f90_write_loc do.
  if (!have_catalog() || !def) return def;
  const char* t = catgets(catd, set, n, def);
  // catgets answers with the pointer def when it has no translation; the pointer test spares
  // parsing the built-in format against itself.
  if (t == def || varn::same_conversions(t, def)) return t;
  return def;
}
}  // namespace

extern "C" {

void __f90_opencat(void) noexcept {
  // A catalog already open is kept, so a repeated call neither replaces nor leaks it, while after
  // a failed attempt a later call tries again. Without NLSPATH no search is made and the built-in
  // texts serve.
  if (!have_catalog()) {
    const char* nlspath = getenv("NLSPATH");
    if (nlspath)
      varn::for_each_catalog_path(nlspath, varn::catalog_locale(), catalog_name, try_catopen,
                                  nullptr);
  }
  // Failed catopen calls leave a value in errno, although running without a catalog is no error.
  // The reset is unconditional, so a value the caller still needs must be saved before the call.
  errno = 0;
}

const char* __f90_rmsg(i32 n) noexcept {
  // The bounds follow the table: 1000 is element 0 and 1221 is element 221, the last. Extending
  // the table means raising this limit as well, or the new numbers give nullptr. In set 1 of the
  // catalog the message number is the full error number.
  if (n < 1000 || n > 1221) return nullptr;
  return lookup(1, n, __f90_runtime_error[n - 1000]);
}

const char* __f90_pmsg(i32 n) noexcept {
  // Shares set 1 with __f90_rmsg; the two number ranges do not overlap, so neither can pick up the
  // other's message.
  if (n < 2000 || n > 2023) return nullptr;
  return lookup(1, n, __f90_posix9_error[n - 2000]);
}

const char* __f90_lfmt(i32 k) noexcept {
  // Kind 0 is in range but has a nullptr entry, so it gives nullptr just as an unknown kind does,
  // and __f90_write_loc then prints only line and file name.
  if (k < 0 || k > 60) return nullptr;
  return lookup_format(2, k, __f90_loc_format[k]);
}

const char* __f90_mfmt(i32 k) noexcept {
  // The index is also the message number in set 3. Moving an entry would pair it with another
  // message's translation, and the shape check would not notice between entries such as 2 and 3,
  // which have no conversions.
  if (k < 0 || k > 29) return nullptr;
  return lookup_format(3, k, __f90_misc_format[k]);
}

const char* __f90_psfmt(i32 k) noexcept {
  // Set 4 follows the same numbering: a translation of entry 2 or 6 must keep its one %d, and one
  // of entry 3, 5 or 7 must have no conversion.
  if (k < 0 || k > 7) return nullptr;
  return lookup_format(4, k, __f90_ps_format[k]);
}

}  // extern "C"
