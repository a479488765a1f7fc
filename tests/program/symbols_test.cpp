// What libvarn.so.1 shows the dynamic linker: its soname and exactly the
// entries and data of the library, each with its version.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Defined dynamic symbols and their versions.
std::map<std::string, std::string> exported() {
  std::map<std::string, std::string> syms;
  std::istringstream in(run(std::string("objdump -T ") + LIBVARN));
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("*UND*") != std::string::npos) continue;
    std::istringstream f(line);
    std::string addr, tok, version, name, last, prev;
    std::vector<std::string> toks;
    while (f >> tok) toks.push_back(tok);
    if (toks.size() < 4 || toks[0].size() != 16) continue;
    name = toks.back();
    version = toks[toks.size() - 2];
    syms[name] = version;
  }
  return syms;
}

TEST(Symbols, Soname) {
  std::string d = run(std::string("readelf -d ") + LIBVARN);
  EXPECT_NE(d.find("Library soname: [libvarn.so.1]"), std::string::npos) << d;
  EXPECT_NE(d.find("Shared library: [librederor.so.1]"), std::string::npos) << d;
}

TEST(Symbols, EntriesAndDataAtTheirVersion) {
  const char* expected[] = {
      // unit table
      "__f90_small_unit_pointer_table", "__f90_unit_pointer_table", "__f90_unit_collision_table",
      "__f90_io_master_lock", "__f90_default_error_unit", "__f90_default_input_unit",
      "__f90_default_output_unit", "__f90_get_numbered_unit_a", "__f90_get_numbered_unit_r",
      "__f90_get_numbered_unit_f", "__f90_get_default_input_unit", "__f90_get_default_output_unit",
      "__f90_release_unit", "__f90_new_unit_a", "__f90_new_unit_r", "__f90_new_unit_f",
      // initialisation
      "__f90_initio_done", "__f90_initio_a", "__f90_initio_r", "__f90_initio_f",
      "__f90_stdout_reclen", "__f90_stderr_reclen",
      // reports
      "__f90_banner", "__f90_write_message", "__f90_write_system_message", "__f90_write_eof",
      "__f90_write_eor", "__f90_write_loc", "__f90_write_unit_number", "__f90_write_filename",
      "__f90_write_record_number", "__f90_write_bytes_requested", "__f90_write_byte_discrepancy",
      "__f90_write_status", "__f90_write_bad_format", "__f95_error_message_and_abort",
      // catalog
      "__f90_opencat", "__f90_rmsg", "__f90_pmsg", "__f90_lfmt", "__f90_mfmt", "__f90_psfmt",
      "__f90_runtime_error", "__f90_posix9_error", "__f90_loc_format", "__f90_misc_format",
      "__f90_ps_format",
      // check reporters
      "__f90_cb_error", "__f90_cb_error_long", "__f90_cb_err_str", "__f90_cb_err_str_long",
      "__f90_shape_err", "__f90_shape_err_long", "__f90_shape_arguments_err", "__f90_reshape_err",
      "__f90_reshape_err_long", "__f95_null_pointer_err", "__f95_missing_optional_err",
      "__f90_run_time",
      // start-up and shut-down
      "__xargc", "__xargv", "__f90_start_time", "__f90_io_delay_ftrunc", "__f90_init",
      "__f90_init_f77compat", "f_init", "f90_init", "f_exit", "__f90_io_delay_ftruncate",
      "__f90_exit_f77compat", "__f90_signals_f77compat", "__f90_cleanup", "__f90_flush_all",
      "__f90_signal_pv", "__f90_stderr_pv", "f90_signals_name", "f90_signals_id",
      // STOP and PAUSE
      "__f90_stop", "__f90_stop_char", "__f90_stop_int", "__f90_stop_nostatus", "__f90_pause",
      "waitpause",
  };
  auto syms = exported();
  for (const char* e : expected) {
    auto it = syms.find(e);
    ASSERT_NE(it, syms.end()) << e << " is not exported";
    EXPECT_EQ(it->second, "VELDprivate_1.1") << e;
  }
  // Nothing else: no internal helper, no C++ symbol; only entry names and
  // the version nodes.
  std::set<std::string> allowed(std::begin(expected), std::end(expected));
  for (const auto& [name, version] : syms) {
    if (name == version && name.rfind("VELDprivate_1.", 0) == 0) continue;
    EXPECT_NE(name.rfind("_Z", 0), 0u) << "C++ symbol exported: " << name;
    auto starts = [&](const char* p) { return name.rfind(p, 0) == 0; };
    // REAL*16 entries whose names follow neither pattern.
    static const std::set<std::string> real16_named = {
        "__i_Qnnt",      "__h_Qnnt",      "__il_Qnnt",   "__min_subnormalq", "__max_subnormalq",
        "__min_normalq", "__max_normalq", "__infinityq", "__quiet_nanq",     "__signaling_nanq"};
    bool quad = starts("__Q") || starts("__W") || starts("x86_") ||
                (starts("__f_") && name.size() > 2 && name.compare(name.size() - 2, 2, "_Q") == 0) ||
                real16_named.count(name);
    bool entry_name = allowed.count(name) || starts("__f90_") || starts("__f95_") ||
                      starts("__f2003_") || name == "__f_cvt_real";
    EXPECT_TRUE(entry_name || quad) << "unexpected export " << name << " " << version;
    if (quad) {
      EXPECT_EQ(version, "VELDprivate_1.12") << name;
    }
    if (entry_name) {
      EXPECT_EQ(version, "VELDprivate_1.1") << name;
    }
    EXPECT_EQ(version.rfind("VELDprivate_1.", 0), 0u) << name << " has no version";
  }
  for (const char* node : {"VELDprivate_1.1", "VELDprivate_1.2", "VELDprivate_1.10",
                           "VELDprivate_1.12", "VELDprivate_1.12.1"})
    EXPECT_TRUE(syms.count(node)) << node;
}

TEST(Symbols, Real16EntriesAtTheirVersion) {
  const char* expected[] = {
      // classification
      "__Qfinite", "__Qisinf", "__Qisnormal", "__Qissubnormal", "__Qiszero", "__Qsignbit",
      // rounding to integral values
      "__Qaint", "__Qanint", "__Qceil", "__Qfloor", "__Qnint", "__i_Qnnt", "__h_Qnnt", "__il_Qnnt",
      // numeric model and remainders
      "__Qilogb", "__f_exponent_Q", "__Qscalbn", "__Qsignificand", "__f_fraction_Q",
      "__f_set_exponent_Q", "__f_spacing_Q", "__f_rrspacing_Q", "__Qsign", "__Qf95_sign",
      "__Qnextafter", "__f_nearest_Q", "__Qfmod", "__f_modulo_Q",
      // bit operations, special values, the mixed product
      "__Qabs", "__Qcopysign", "__min_subnormalq", "__max_subnormalq", "__min_normalq",
      "__max_normalq", "__infinityq", "__quiet_nanq", "__signaling_nanq", "__Qprod", "__Qsqrt",
      // exponentials, logarithms, powers, hyperbolic functions, cube root, ABS of COMPLEX*32
      "__Qexp", "__Qlog", "__Qlog10", "__Qpow", "__Qpowi", "__Qpowl", "__Qpowu8", "__Qcosh", "__Qsinh",
      "__Qtanh", "__Qcbrt", "__Wabs",
  };
  auto syms = exported();
  for (const char* e : expected) {
    auto it = syms.find(e);
    ASSERT_NE(it, syms.end()) << e << " is not exported";
    EXPECT_EQ(it->second, "VELDprivate_1.12") << e;
  }
}

}  // namespace
