// What libvarn.so.1 shows the dynamic linker: its soname and exactly the
// entries and data of the library, each with its version.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "descriptor_entries.h"
#include "per_descriptor.h"

namespace {

// Runs cmd through the shell and returns what it writes to standard output; standard error is not
// captured. A command that cannot start or that fails gives an empty or short string rather than
// an error, and the exit status is dropped. A test built on this needs at least one check that
// something is present, since a check for absence passes on empty text.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  // Output arrives in blocks of up to 4096 bytes and is appended by count, so neither long lines
  // nor zero bytes cut it short. fread returns 0 at the end of the output or on an error, and both
  // end the loop.
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // A stream from popen has to be closed with pclose, which also waits for the child process;
  // fclose would leave the child unreaped.
  pclose(p);
  return out;
}

// Defined dynamic symbols and their versions.
std::map<std::string, std::string> exported() {
  // Maps a symbol's name to its version, taken from the dynamic symbol table as objdump prints it.
  // A row reads address, binding, flags, section, size, version, name, and the parse counts from
  // the end of the row, so the number of words in the middle does not matter. A name defined under
  // two versions would keep the version of its later row.
  std::map<std::string, std::string> syms;
  std::istringstream in(run(std::string("objdump -T ") + LIBVARN));
  std::string line;
  while (std::getline(in, line)) {
    // Rows marked *UND* are symbols the library imports. Dropping them here is what lets the tests
    // read a missing key as "not defined by the library".
    if (line.find("*UND*") != std::string::npos) continue;
    std::istringstream f(line);
    std::string addr, tok, version, name, last, prev;
    std::vector<std::string> toks;
    while (f >> tok) toks.push_back(tok);
    // Keeps rows that open with a 16-digit address, as a 64-bit object prints it. The line that
    // names the file and its format also has four words or more, so the word count alone would not
    // drop it. The count is tested first because toks[0], and the second word from the end below,
    // must exist.
    if (toks.size() < 4 || toks[0].size() != 16) continue;
    name = toks.back();
    // For a symbol without a version this picks up whatever word stands before the name. Such a
    // word lacks the VELDprivate_1. prefix and so fails the version checks of the tests.
    version = toks[toks.size() - 2];
    syms[name] = version;
  }
  return syms;
}

// Bit, numeric, model, elementary-function, complex and ** entries.
const char* const kIntrinsicEntries[] = {
      "__h_bclr", "__i_bclr", "__il_bclr", "__h_bset", "__i_bset", "__il_bset", "__h_btest", "__i_btest",
      "__il_btest", "__h_bits", "__i_bits", "__il_bits", "__h_shft", "__i_shft", "__il_shft", "__h_shftc",
      "__i_shftc", "__il_shftc", "__f_mask", "__f_leadz_g", "__f_leadz_h", "__f_leadz_i", "__f_leadz_l",
      "__f_popcnt_g", "__f_popcnt_h", "__f_popcnt_i", "__f_popcnt_l", "__f_poppar_g", "__f_poppar_h",
      "__f_poppar_i", "__f_poppar_l", "__h_abs", "__i_abs", "__il_abs", "__r_abs", "__d_abs", "__h_dim",
      "__i_dim", "__il_dim", "__r_dim", "__d_dim", "__h_mod", "__i_mod", "__il_mod", "__r_mod", "__d_mod",
      "__f_modulo_f", "__f_modulo_d", "__g_sign", "__h_sign", "__i_sign", "__il_sign", "__r_sign", "__d_sign",
      "__i_nint", "__i_dnnt", "__h_dnnt", "__il_nint", "__il_dnnt", "__r_int", "__d_int", "__r_nint",
      "__d_nint", "__d_prod", "__r_imag", "__d_imag", "__r_cnjg_f", "__d_cnjg_f", "__f_exponent_f",
      "__f_exponent_d", "__f_fraction_f", "__f_fraction_d", "__f_nearest_f", "__f_nearest_d",
      "__f_set_exponent_f", "__f_set_exponent_d", "__f_spacing_f", "__f_spacing_d", "__f_rrspacing_f",
      "__f_rrspacing_d", "_SELECTED_REAL_KIND", "_SELECTED_REAL_KIND_8", "__r_acos", "__r_acosd", "__r_asin",
      "__r_asind", "__r_atan", "__r_atand", "__r_cbrt", "__r_cos", "__r_cosd", "__r_cosh", "__r_exp",
      "__r_log", "__r_lg10", "__r_sin", "__r_sind", "__r_sinh", "__r_sqrt", "__r_tan", "__r_tand", "__r_tanh",
      "__r_erf", "__r_erfc", "__d_acos", "__d_acosd", "__d_asin", "__d_asind", "__d_atan", "__d_atand",
      "__d_cbrt", "__d_cos", "__d_cosd", "__d_cosh", "__d_exp", "__d_log", "__d_lg10", "__d_sin", "__d_sind",
      "__d_sinh", "__d_sqrt", "__d_tan", "__d_tand", "__d_tanh", "__d_erf", "__d_erfc", "__r_atn2",
      "__r_atn2d", "__d_atn2", "__d_atn2d", "__Fc_add_f", "__Fz_add_f", "__Fc_minus_f", "__Fz_minus_f",
      "__Fc_mult_f", "__Fz_mult_f", "__Fc_div_f", "__Fz_div_f", "__Fc_neg_f", "__Fz_neg_f", "__Fc_conv_f",
      "__Fz_conv_f", "__Fc_conv_d", "__Fz_conv_d", "__Fc_conv_i", "__Fz_conv_i", "__Fc_conv_z_f",
      "__Fz_conv_c_f", "__Fc_conv_w_f", "__Fz_conv_w_f", "__Ff_conv_c_f", "__Ff_conv_z_f", "__Fd_conv_c_f",
      "__Fd_conv_z_f", "__Fi_conv_c_f", "__Fi_conv_z_f", "__Fq_conv_c_f", "__Fq_conv_z_f", "__c_abs",
      "__z_abs", "__c_sqrt_f", "__z_sqrt_f", "__c_cbrt_f", "__z_cbrt_f", "__c_exp_f", "__z_exp_f",
      "__c_log_f", "__z_log_f", "__c_sin_f", "__z_sin_f", "__c_cos_f", "__z_cos_f", "__pow_ii", "__pow_ll",
      "__pow_i4u4", "__pow_i8u8", "__pow_u4i4", "__pow_u4u4", "__pow_u8i8", "__pow_u8u8", "__pow_ri",
      "__pow_rl", "__pow_r4u8", "__pow_di", "__pow_dl", "__pow_r8u8", "__pow_ci_f", "__pow_cl_f",
      "__pow_c4u8_f", "__pow_zi_f", "__pow_zl_f", "__pow_c8u8_f", "__pow_cc_f", "__pow_zz_f", "__f90_g_mask",
      "__f90_h_mask", "__f90_il_mask", "__f90_g_dim", "__f90_r_cot", "__f90_d_cot", "__f95_signf",
      "__f95_sign", "__f95_signl",
};

// Random numbers, date and time, and the IEEE modules: entries and the
// modules' constants and procedures by their dotted names.
const char* const kRandomTimeIeee[] = {
    "__f90_randomf", "__f90_randomf_8", "__f90_randomf_unlocked", "__f90_randomf_unlocked_8",
    "__f90_random", "__f90_random_8", "__f90_random_unlocked", "__f90_random_unlocked_8",
    "__f90_randomQ", "__f90_randomQ_8", "__f90_randomQ_unlocked", "__f90_randomQ_unlocked_8",
    "__f90_randoml", "__f90_randoml_8", "__f90_randoml_unlocked", "__f90_randoml_unlocked_8",
    "__ri_random", "__di_random", "__f90_get_random_lock", "__f90_release_random_lock",
    "__f90_random_seed", "__f90_random_seed_8", "__f90_random_seed_size", "__f90_random_seed_size_8",
    "__f90_random_seed_put", "__f90_random_seed_put_8", "__f90_random_seed_get",
    "__f90_random_seed_get_8", "__f90_vrandomf", "__f90_vrandom", "__f90_vrandomQ", "__f90_vrandoml",
    "__f90_vrandomcf", "__f90_vrandomc", "__f90_vrandomcQ", "__f90_vrandomcl", "__f90_vrandomif",
    "__f90_vrandomi", "_DATE_AND_TIME", "_DATE_AND_TIME_8", "__f95_cpu_time_4", "__f95_cpu_time_8",
    "__f95_cpu_time_16", "_SYSTEM_CLOCK", "_SYSTEM_CLOCK_8", "__f95_ieee_get_flag",
    "__f95_ieee_set_flag", "__f95_ieee_get_halt", "__f95_ieee_set_halt", "__f95_ieee_set_round",
    "__f95_ieee_get_round", "__f95_ieee_getenv", "__f95_ieee_setenv", "__f95_save_exceptions",
    "__f95_restore_exceptions", "__f95_ieee_unordered_s", "__f95_ieee_unordered_d",
    "__f95_ieee_unordered_q", "__f95_ieee_isfinite_s", "__f95_ieee_isfinite_d",
    "__f95_ieee_isfinite_q", "__f95_ieee_isnormal_s", "__f95_ieee_isnormal_d",
    "__f95_ieee_isnormal_q", "__f95_ieee_arithmetic_types.ceq_", "__f95_ieee_arithmetic_types.cne_",
    "__f95_ieee_arithmetic_types.req_", "__f95_ieee_arithmetic_types.rne_",
    "__f95_ieee_arithmetic_types.icls_", "__f95_ieee_arithmetic_types.icld_",
    "__f95_ieee_arithmetic_types.iclq_", "__f95_ieee_arithmetic_types.ivls_",
    "__f95_ieee_arithmetic_types.ivld_", "__f95_ieee_arithmetic_types.ivlq_",
    "__f95_ieee_arithmetic_types.ieee_signaling_nan_", "__f95_ieee_arithmetic_types.ieee_quiet_nan_",
    "__f95_ieee_arithmetic_types.ieee_negative_inf_", "__f95_ieee_arithmetic_types.ieee_negative_normal_",
    "__f95_ieee_arithmetic_types.ieee_negative_denormal_",
    "__f95_ieee_arithmetic_types.ieee_negative_zero_", "__f95_ieee_arithmetic_types.ieee_positive_zero_",
    "__f95_ieee_arithmetic_types.ieee_positive_denormal_",
    "__f95_ieee_arithmetic_types.ieee_positive_normal_", "__f95_ieee_arithmetic_types.ieee_positive_inf_",
    "__f95_ieee_arithmetic_types.ieee_nearest_", "__f95_ieee_arithmetic_types.ieee_down_",
    "__f95_ieee_arithmetic_types.ieee_up_", "__f95_ieee_arithmetic_types.ieee_to_zero_",
    "__f95_ieee_arithmetic_types.ieee_other_", "__f95_ieee_exception_types.ieee_invalid_",
    "__f95_ieee_exception_types.ieee_divide_by_zero_", "__f95_ieee_exception_types.ieee_overflow_",
    "__f95_ieee_exception_types.ieee_underflow_", "__f95_ieee_exception_types.ieee_inexact_",
    "__f95_ieee_exception_types.ieee_usual_", "__f95_ieee_exception_types.ieee_all_",
    "ieee_features.ieee_datatype_", "ieee_features.ieee_denormal_", "ieee_features.ieee_divide_",
    "ieee_features.ieee_halting_", "ieee_features.ieee_inexact_flag_", "ieee_features.ieee_inf_",
    "ieee_features.ieee_invalid_flag_", "ieee_features.ieee_nan_", "ieee_features.ieee_rounding_",
    "ieee_features.ieee_sqrt_", "ieee_features.ieee_underflow_flag_",
};

// Reads the dynamic section, where readelf prints the library's own soname and the libraries it
// needs. The brackets in the searched text make the names match whole, so librederor.so.10 would
// not pass for librederor.so.1. A failure prints the whole section.
TEST(Symbols, Soname) {
  std::string d = run(std::string("readelf -d ") + LIBVARN);
  EXPECT_NE(d.find("Library soname: [libvarn.so.1]"), std::string::npos) << d;
  EXPECT_NE(d.find("Shared library: [librederor.so.1]"), std::string::npos) << d;
}

// Checks in three steps: the names in expected must be there at version 1.1, certain internal
// names must be absent, and whatever else is exported must fit one of the accepted name patterns
// and carry the version that goes with it. The absences mean something because the first step has
// already shown that the symbol table was read.
TEST(Symbols, EntriesAndDataAtTheirVersion) {
  // Besides plain strings the array takes names from the descriptor lists, which apply a macro to
  // each descriptor. VARN_DISPATCHER_NAME turns NAME into "__f95_NAME",. VARN_ENGINE_NAME puts the
  // engine between, so the argument sfw gives "__f95_sfw_NAME",. Both end in a comma, which is why
  // no comma follows a list's use. A descriptor added to the lists is therefore checked here
  // without an edit.
  const char* expected[] = {
      // unit table
      "__f90_small_unit_pointer_table", "__f90_unit_pointer_table", "__f90_unit_collision_table",
      "__f90_io_master_lock", "__f90_default_error_unit", "__f90_default_input_unit",
      "__f90_default_output_unit", "__f90_get_numbered_unit_a", "__f90_get_numbered_unit_r",
      "__f90_get_numbered_unit_f", "__f90_get_default_input_unit", "__f90_get_default_output_unit",
      "__f90_release_unit", "__f90_new_unit_a", "__f90_new_unit_r", "__f90_new_unit_f",
      // unformatted READ and WRITE
      "__f90_ssuw", "__f90_ssuw_pos", "__f90_esuw", "__f90_suw_i1", "__f90_suw_i2", "__f90_suw_i4",
      "__f90_suw_i8", "__f90_suw_r4", "__f90_suw_r8", "__f90_suw_r16", "__f90_suw_r16_ref",
      "__f90_suw_c4", "__f90_suw_c8", "__f90_suw_c16", "__f90_suw_ia8", "__f90_suw_ia16",
      "__f90_suw_n", "__f90_suw_pad", "__f90_ssur", "__f90_ssur_pos", "__f90_esur", "__f90_sur_1",
      "__f90_sur_2", "__f90_sur_4", "__f90_sur_8", "__f90_sur_16", "__f90_sur_32", "__f90_sur_n",
      "__f90_sur_pad", "__f90_sduw", "__f90_eduw", "__f90_duw_i1", "__f90_duw_i2", "__f90_duw_i4",
      "__f90_duw_i8", "__f90_duw_r4", "__f90_duw_r8", "__f90_duw_r16", "__f90_duw_r16_ref",
      "__f90_duw_c4", "__f90_duw_c8", "__f90_duw_c16", "__f90_duw_ia8", "__f90_duw_ia16",
      "__f90_duw_n", "__f90_duw_pad", "__f90_sdur", "__f90_edur", "__f90_dur_1", "__f90_dur_2",
      "__f90_dur_4", "__f90_dur_8", "__f90_dur_16", "__f90_dur_32", "__f90_dur_n", "__f90_dur_pad",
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
      // formatted WRITE on sequential and stream units
      "__f90_ssfw", "__f90_ssfw_pos", "__f90_esfw", "__f90_sfw_advance", "__f90_sfw_ch",
      "__f90_sfw_i1", "__f90_sfw_i2", "__f90_sfw_i4", "__f90_sfw_i8", "__f90_sfw_u1",
      "__f90_sfw_u2", "__f90_sfw_u4", "__f90_sfw_u8", "__f90_sfw_l1", "__f90_sfw_l2",
      "__f90_sfw_l4", "__f90_sfw_l8", "__f90_sfw_r4", "__f90_sfw_r8", "__f90_sfw_r16",
      "__f90_sfw_r16_ref", "__f90_sfw_c4", "__f90_sfw_c8", "__f90_sfw_c16", "__f90_sfw_ia8",
      "__f90_sfw_ia16",
      // formatted WRITE to internal files
      "__f90_sifw", "__f90_eifw", "__f90_ifw_ch", "__f90_ifw_i1", "__f90_ifw_i2", "__f90_ifw_i4",
      "__f90_ifw_i8", "__f90_ifw_u1", "__f90_ifw_u2", "__f90_ifw_u4", "__f90_ifw_u8",
      "__f90_ifw_l1", "__f90_ifw_l2", "__f90_ifw_l4", "__f90_ifw_l8", "__f90_ifw_r4",
      "__f90_ifw_r8", "__f90_ifw_r16", "__f90_ifw_r16_ref", "__f90_ifw_c4", "__f90_ifw_c8",
      "__f90_ifw_c16", "__f90_ifw_ia8", "__f90_ifw_ia16",
      // formatted WRITE on direct-access units
      "__f90_sdfw", "__f90_edfw", "__f90_dfw_ch", "__f90_dfw_i1", "__f90_dfw_i2", "__f90_dfw_i4",
      "__f90_dfw_i8", "__f90_dfw_u1", "__f90_dfw_u2", "__f90_dfw_u4", "__f90_dfw_u8",
      "__f90_dfw_l1", "__f90_dfw_l2", "__f90_dfw_l4", "__f90_dfw_l8", "__f90_dfw_r4",
      "__f90_dfw_r8", "__f90_dfw_r16", "__f90_dfw_r16_ref", "__f90_dfw_c4", "__f90_dfw_c8",
      "__f90_dfw_c16", "__f90_dfw_ia8", "__f90_dfw_ia16",
      // STOP and PAUSE
      "__f90_stop", "__f90_stop_char", "__f90_stop_int", "__f90_stop_nostatus", "__f90_pause",
      "waitpause",
      // ALLOCATE and DEALLOCATE
      "__f90_allocate", "__f90_allocate2", "__f90_deallocate", "_REALLOC",
      // array descriptors, copy-in and copy-out
      "__f90_dvget_base_addr", "__f90_dvget_extent", "__f90_dvget_stride", "__f90_dvget_vo",
      "__f90_dvget_lowbound", "__f90_dvget_size", "__f90_dvset_base_addr", "__f90_dvset_orig_base",
      "__f90_dvset_extent", "__f90_dvset_lowbound", "__f90_dvset_stride",
      "__f90_dvrecompute_contig_stride", "__f90_dvrecompute_vo", "__f90_dvguess_rank",
      "__f90_associated", "__f95_make_contig", "__f95_restore_contig",
      // character assignment, comparison and intrinsics
      "__f90_s_copy", "__f95_repad_a2", "__s_cmp", "__l_ge", "__l_gt", "__l_le", "__l_lt",
      "__ll_ge", "__ll_gt", "__ll_le", "__ll_lt", "__i_len", "__il_len", "__f90_len_trim_",
      "__f90_len_trim_a", "__f90_llen_trim_", "_F90_ADJUSTL", "_F90_ADJUSTL_8", "_F90_ADJUSTR",
      "_F90_ADJUSTR_8", "__i_indx", "__il_indx", "__f_index", "__f_index_8", "__f_index_8a",
      "__f_index_a", "__f_scan", "__f_scan_8", "__f_verify", "__f_verify_8", "__f_verify_a",
      "__f_trim", "__f_repeat", "__f_repeat_8",
      // NAMELIST
      "__f90_snr", "__f90_snr_pos", "__f90_snw", "__f90_snw_pos", "nl_first_smbl",
      // formatted READ, and the limits of integer input
      "__f90_ssfr", "__f90_ssfr_pos", "__f90_sfr_advance", "__f90_esfr", "__f90_sfr_i1",
      "__f90_sfr_i2", "__f90_sfr_i4", "__f90_sfr_i8", "__f90_sfr_u1", "__f90_sfr_u2",
      "__f90_sfr_u4", "__f90_sfr_u8", "__f90_sfr_l1", "__f90_sfr_l2", "__f90_sfr_l4",
      "__f90_sfr_l8", "__f90_sfr_ia8", "__f90_sfr_ia16", "__f95_max_multiplicand_4",
      "__f95_max_multiplicand_8", "__f95_max_multiplicand_u4", "__f95_max_multiplicand_u8",
      // list-directed WRITE of INTERVAL items
      "__f90_slw_ia8", "__f90_slw_ia16", "__f90_ilw_ia8", "__f90_ilw_ia16",
      // list-directed READ on units and internal files
      "__f90_sslr", "__f90_sslr_pos", "__f90_eslr", "__f90_slr_i1", "__f90_slr_i2", "__f90_slr_i4",
      "__f90_slr_i8", "__f90_slr_u1", "__f90_slr_u2", "__f90_slr_u4", "__f90_slr_u8", "__f90_silr",
      "__f90_eilr", "__f90_ilr_i1", "__f90_ilr_i2", "__f90_ilr_i4", "__f90_ilr_i8", "__f90_ilr_u1",
      "__f90_ilr_u2", "__f90_ilr_u4", "__f90_ilr_u8",
      // ... and their CHARACTER, LOGICAL, REAL and COMPLEX items
      "__f90_slr_ch", "__f90_slr_l1", "__f90_slr_l2", "__f90_slr_l4", "__f90_slr_l8",
      "__f90_slr_r4", "__f90_slr_r8", "__f90_slr_r16", "__f90_slr_c4", "__f90_slr_c8",
      "__f90_slr_c16", "__f90_ilr_ch", "__f90_ilr_l1", "__f90_ilr_l2", "__f90_ilr_l4",
      "__f90_ilr_l8", "__f90_ilr_r4", "__f90_ilr_r8", "__f90_ilr_r16", "__f90_ilr_c4",
      "__f90_ilr_c8", "__f90_ilr_c16", "__f90_slr_ia8", "__f90_slr_ia16", "__f90_ilr_ia8",
      "__f90_ilr_ia16",
      // formatted READ from internal files
      "__f90_sifr", "__f90_eifr", "__f90_ifr_ch", "__f90_ifr_i1", "__f90_ifr_i2", "__f90_ifr_i4",
      "__f90_ifr_i8", "__f90_ifr_u1", "__f90_ifr_u2", "__f90_ifr_u4", "__f90_ifr_u8",
      "__f90_ifr_l1", "__f90_ifr_l2", "__f90_ifr_l4", "__f90_ifr_l8", "__f90_ifr_r4",
      "__f90_ifr_r8", "__f90_ifr_r16", "__f90_ifr_c4", "__f90_ifr_c8", "__f90_ifr_c16",
      "__f90_ifr_ia8", "__f90_ifr_ia16",
      // formatted READ from direct-access files
      "__f90_sdfr", "__f90_edfr", "__f90_dfr_ch", "__f90_dfr_i1", "__f90_dfr_i2", "__f90_dfr_i4",
      "__f90_dfr_i8", "__f90_dfr_u1", "__f90_dfr_u2", "__f90_dfr_u4", "__f90_dfr_u8",
      "__f90_dfr_l1", "__f90_dfr_l2", "__f90_dfr_l4", "__f90_dfr_l8", "__f90_dfr_r4",
      "__f90_dfr_r8", "__f90_dfr_r16", "__f90_dfr_c4", "__f90_dfr_c8", "__f90_dfr_c16",
      "__f90_dfr_ia8", "__f90_dfr_ia16",
      // the per-descriptor path: the dispatchers
#define VARN_DISPATCHER_NAME(NAME, OPS, ...) "__f95_" #NAME,
#define VARN_ENGINE_NAME(NAME, OPS, K) "__f95_" #K "_" #NAME,
      VARN_WRITE_DATA_DESCRIPTORS(VARN_DISPATCHER_NAME)
      VARN_INTERVAL_WRITE_DESCRIPTORS(VARN_DISPATCHER_NAME)
      "__f95_Tn", "__f95_TLn", "__f95_TRn", "__f95_Xn", "__f95_Slash", "__f95_Colon", "__f95_S",
      "__f95_SS", "__f95_SP", "__f95_Pk", "__f95_BN", "__f95_BZ", "__f95_RU", "__f95_RD",
      "__f95_RZ", "__f95_RN", "__f95_RC", "__f95_RP", "__f95_DC", "__f95_DP", "__f95_H",
      "__f95_Str", "__f95_Radix", "__f95_Dollar", "__f95_Endfmt",

      // command line and environment
      "__f2003_command_argument_count", "__f2003_get_command_4", "__f2003_get_command_8",
      "__f2003_get_command_argument_4", "__f2003_get_command_argument_8",
      "__f2003_get_environment_variable_4", "__f2003_get_environment_variable_8",
  };
  // One reading of the table serves the whole test, so presence and absence are judged on the same
  // data.
  auto syms = exported();
  for (const char* e : expected) {
    auto it = syms.find(e);
    // This has to be an ASSERT: it leaves the test before the next line dereferences an end
    // iterator. A wrong version is only an EXPECT, so one run reports as many of them as there
    // are.
    ASSERT_NE(it, syms.end()) << e << " is not exported";
    EXPECT_EQ(it->second, "VELDprivate_1.1") << e;
  }
  // The INTERVAL(16) unformatted writers have no caller outside the library.
  EXPECT_FALSE(syms.count("__f90_suw_ia32"));
  // The general pattern check further down accepts names that begin with __f90_ or __f95_, so
  // internal names of that form have to be ruled out by name or by a longer prefix, as here and in
  // the lines that follow.
  EXPECT_FALSE(syms.count("__f90_duw_ia32"));
  // The engines' per-descriptor entries are reached only through the
  // dispatchers.
  for (const char* e : {VARN_WRITE_DATA_DESCRIPTORS(VARN_ENGINE_NAME, sfw)
                        VARN_INTERVAL_WRITE_DESCRIPTORS(VARN_ENGINE_NAME, sfw)
                        VARN_READ_DATA_DESCRIPTORS(VARN_ENGINE_NAME, sfr) "__f95_sfw_Slash",
                        "__f95_sfw_Endfmt", "__f95_sfr_Str", "__f95_sfr_Endfmt"})
    EXPECT_FALSE(syms.count(e)) << e;
  // The FORTRAN 77 compatible item path is the item entries' own.
  EXPECT_FALSE(syms.count("__f90_sfw_f77compat"));
  EXPECT_FALSE(syms.count("__f90_ifw_f77compat"));
  // The per-descriptor entries of internal WRITE are the dispatchers' own.
  for (const auto& [name, version] : syms) EXPECT_NE(name.rfind("__f95_ifw_", 0), 0u) << name;
  // ... and so are those of direct-access WRITE.
  for (const auto& [name, version] : syms) EXPECT_NE(name.rfind("__f95_dfw_", 0), 0u) << name;
  EXPECT_FALSE(syms.count("__f90_dfw_f77compat"));
  // Nor are those of internal READ, its reader of REAL(16) INTERVAL items
  // and its FORTRAN 77 compatible item path.
  for (const auto& [name, version] : syms) EXPECT_NE(name.rfind("__f95_ifr_", 0), 0u) << name;
  EXPECT_FALSE(syms.count("__f90_ifr_ia32"));
  EXPECT_FALSE(syms.count("__f90_ifr_f77compat"));
  // Nor are those of direct-access READ.
  for (const auto& [name, version] : syms) EXPECT_NE(name.rfind("__f95_dfr_", 0), 0u) << name;
  EXPECT_FALSE(syms.count("__f90_dfr_f77compat"));
  // Nothing else: no internal helper, no C++ symbol; only entry names and
  // the version nodes.
  std::set<std::string> allowed(std::begin(expected), std::end(expected));
  // The two tables at the top of the file join the set because many of their names, such as
  // _DATE_AND_TIME or __r_sin, fit none of the accepted prefixes. Their presence is required by
  // tests of their own; here they are merely allowed.
  allowed.insert(std::begin(kIntrinsicEntries), std::end(kIntrinsicEntries));
  allowed.insert(std::begin(kRandomTimeIeee), std::end(kRandomTimeIeee));
  for (const auto& [name, version] : syms) {
    // The version nodes themselves appear in the table as symbols whose name equals their version.
    // They are no entries, so they are passed over here and looked up by name after the loop.
    if (name == version && name.rfind("VELDprivate_1.", 0) == 0) continue;
    // _Z opens a mangled name under the Itanium C++ ABI. Such a name also fails the pattern check
    // below; this line gives the failure a message that names the cause.
    EXPECT_NE(name.rfind("_Z", 0), 0u) << "C++ symbol exported: " << name;
    // rfind with position 0 can match at the start of the string and nowhere else, which makes it
    // a prefix test that does not search the rest of the name.
    auto starts = [&](const char* p) { return name.rfind(p, 0) == 0; };
    // REAL*16 entries whose names follow neither pattern.
    static const std::set<std::string> real16_named = {
        "__i_Qnnt",      "__h_Qnnt",      "__il_Qnnt",   "__min_subnormalq", "__max_subnormalq",
        "__min_normalq", "__max_normalq", "__infinityq", "__quiet_nanq",     "__signaling_nanq"};
    // Sorts out the REAL*16 names, which belong to version 1.12. __Qsqrt passes by its prefix, and
    // __f_exponent_Q by opening with __f_ and ending in _Q. __i_Qnnt does neither and needs its
    // place in real16_named. The length test stands before compare so that size() - 2 cannot wrap
    // around.
    bool quad = starts("__Q") || starts("__W") || starts("x86_") ||
                (starts("__f_") && name.size() > 2 && name.compare(name.size() - 2, 2, "_Q") == 0) ||
                real16_named.count(name);
    // The prefixes accept a new __f90_, __f95_ or __f2003_ name even if no table here mentions it.
    // Such a name still shows up in ExportsExactlyTheListedNames, which compares against a full
    // list.
    bool entry_name = allowed.count(name) || starts("__f90_") || starts("__f95_") ||
                      starts("__f2003_") || name == "__f_cvt_real";
    EXPECT_TRUE(entry_name || quad) << "unexpected export " << name << " " << version;
    // The two groups must stay disjoint, because a name in both would be asked for two versions at
    // once and fail one of them. The prefix decides, not the type of the data: __f90_suw_r16
    // counts as an entry name and belongs to 1.1, while __Qexp belongs to 1.12.
    if (quad) {
      EXPECT_EQ(version, "VELDprivate_1.12") << name;
    }
    if (entry_name) {
      EXPECT_EQ(version, "VELDprivate_1.1") << name;
    }
    // Repeats the demand for a version in a form that also covers a name of neither group, so an
    // unexpected export without a version is reported for both reasons.
    EXPECT_EQ(version.rfind("VELDprivate_1.", 0), 0u) << name << " has no version";
  }
  // The loop above asks for 1.1 or 1.12 on the symbols it accepts, so nothing there would show
  // that the nodes 1.2, 1.10 and 1.12.1 had gone. They have to exist all the same: a program
  // linked against a version node is refused by the dynamic linker when the library does not
  // define it.
  for (const char* node : {"VELDprivate_1.1", "VELDprivate_1.2", "VELDprivate_1.10",
                           "VELDprivate_1.12", "VELDprivate_1.12.1"})
    EXPECT_TRUE(syms.count(node)) << node;
}

// Every name the library exports, with its version, against the list kept
// beside this test: a name that comes or goes shows in the list's diff.
TEST(Symbols, ExportsExactlyTheListedNames) {
  // The list holds pairs of name and version separated by white space. As exported() also returns
  // the version nodes, these need lines of their own with the node written twice, such as
  // VELDprivate_1.1 VELDprivate_1.1.
  std::map<std::string, std::string> listed;
  std::ifstream in(EXPORTED_NAMES);
  // Without this stop an unreadable list would look like an empty one, and the whole library would
  // be reported as unlisted name by name.
  ASSERT_TRUE(in) << EXPORTED_NAMES;
  // Reading ends at the first incomplete pair, so a name without a version at the end of the list
  // is ignored. Of two lines with the same name the later one counts.
  for (std::string name, version; in >> name >> version;) listed[name] = version;
  const auto syms = exported();
  // The comparison runs both ways: this loop finds names that have gone or changed their version,
  // the next one finds names that are new. ADD_FAILURE and EXPECT let both run to the end, so one
  // run shows the full difference.
  for (const auto& [name, version] : listed) {
    auto it = syms.find(name);
    if (it == syms.end())
      ADD_FAILURE() << name << " is listed but not exported";
    else
      EXPECT_EQ(it->second, version) << name;
  }
  for (const auto& [name, version] : syms)
    EXPECT_TRUE(listed.count(name)) << name << " " << version << " is exported but not listed";
  // Follows from the two loops when both pass. When they do not, it adds the two totals to the
  // report.
  EXPECT_EQ(syms.size(), listed.size());
}

// Every exported object with its size, against the list kept beside this
// test. A program may copy an object of the library into its own image when
// it links (a copy relocation) and is then bound to that size: an object
// that grows or shrinks under the same soname breaks such a program, so the
// list changes only with the soname.
TEST(Symbols, ExportedObjectsKeepTheirSizes) {
  // Sizes are in bytes, listed as a name followed by a decimal number. The block around the
  // reading keeps its stream and scratch variables apart from those of the same name used later.
  std::map<std::string, unsigned long> listed;
  {
    std::ifstream in(EXPORTED_OBJECTS);
    ASSERT_TRUE(in) << EXPORTED_OBJECTS;
    std::string name;
    unsigned long size;
    while (in >> name >> size) listed[name] = size;
  }
  // An empty list and an empty reading of the library would agree with each other, and both loops
  // below would pass without comparing anything. This check rules that out.
  ASSERT_FALSE(listed.empty());
  // readelf --dyn-syms -W: Num: Value Size Type Bind Vis Ndx Name@version;
  // the version nodes are absolute objects of no size.
  std::map<std::string, unsigned long> objects;
  // readelf is used here because it gives type and section index in columns of their own. The
  // option -W keeps long names from being cut, which would make them miss their entry in the list.
  std::istringstream syms(run(std::string("readelf --dyn-syms -W ") + LIBVARN));
  for (std::string line; std::getline(syms, line);) {
    std::istringstream f(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    // Title lines, blank lines and the unnamed first symbol have fewer than eight words and drop
    // out here. The column heading has exactly eight and gets through; the type test on the next
    // line removes it before its word "Size" could reach stoul, which would throw.
    if (!(f >> num >> value >> size >> type >> bind >> vis >> ndx >> name)) continue;
    // Leaves out functions, objects that are imported (UND) and the version nodes (ABS), so that
    // what remains is data the library itself defines.
    if (type != "OBJECT" || ndx == "UND" || ndx == "ABS") continue;
    // readelf joins name and version, so nl_first_smbl@@VELDprivate_1.1 is cut at the first @ to
    // nl_first_smbl. Without an @ find returns npos and substr keeps the whole name. Base 0 lets
    // stoul take both a decimal size and one written with 0x, the form readelf uses for large
    // values.
    objects[name.substr(0, name.find('@'))] = std::stoul(size, nullptr, 0);
  }
  // Works in both directions like the comparison of names: first listed objects that are gone, are
  // no longer data or have another size, then objects missing from the list.
  for (const auto& [name, size] : listed) {
    auto it = objects.find(name);
    if (it == objects.end())
      ADD_FAILURE() << name << " is listed but not exported as an object";
    else
      EXPECT_EQ(it->second, size) << name << " changed its size under the soname libvarn.so.1";
  }
  for (const auto& [name, size] : objects)
    EXPECT_TRUE(listed.count(name)) << name << " " << size << " is exported but not listed";
}

// The group introducer is data of one byte that compiled code may read.
TEST(Symbols, NamelistIntroducerIsOneByte) {
  // Reads the raw rows of objdump, since exported() keeps the version but not section and size.
  // The searched text is 14 characters long with its leading blank, and the blank makes the name
  // match whole. If no row matches, found stays empty and both checks fail.
  std::istringstream in(run(std::string("objdump -T ") + LIBVARN));
  std::string line, found;
  while (std::getline(in, line))
    if (line.size() > 14 && line.compare(line.size() - 14, 14, " nl_first_smbl") == 0) found = line;
  // In the flags column D marks a dynamic symbol and O an object, as against F for a function.
  EXPECT_NE(found.find(" DO .data"), std::string::npos) << found;
  // objdump prints the size as 16 hexadecimal digits, so one byte appears as fifteen zeros and a
  // 1.
  EXPECT_NE(found.find("0000000000000001 "), std::string::npos) << found;
}

// The limits of integer input are read-only tables of 37 entries; the
// FORTRAN 77 item reader of formatted READ stays inside.
TEST(Symbols, IntegerInputLimits) {
  std::istringstream in(run(std::string("objdump -T ") + LIBVARN));
  // Keeps whole rows under their last word, the symbol's name. Lines without a blank have no such
  // word to split off and are left out.
  std::map<std::string, std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.rfind(' ');
    if (at != std::string::npos) lines[line.substr(at + 1)] = line;
  }
  // The sizes are hexadecimal byte counts: 37 entries of 4 bytes make 148, which is 0x94, and 37
  // entries of 8 bytes make 296, which is 0x128. Another number of entries changes these strings.
  for (auto [name, size] : {std::pair{"__f95_max_multiplicand_4", "0000000000000094 "},
                            std::pair{"__f95_max_multiplicand_u4", "0000000000000094 "},
                            std::pair{"__f95_max_multiplicand_8", "0000000000000128 "},
                            std::pair{"__f95_max_multiplicand_u8", "0000000000000128 "}}) {
    // Looking up a name that has no row creates an empty string in the map, and both searches then
    // fail, so a missing table needs no check of its own.
    EXPECT_NE(lines[name].find(" DO .rodata"), std::string::npos) << lines[name];
    EXPECT_NE(lines[name].find(size), std::string::npos) << lines[name];
  }
  // These names are checked against the full symbol map. Those that begin with __f90_ would pass
  // the general pattern check of EntriesAndDataAtTheirVersion, so their absence is stated here.
  auto syms = exported();
  for (const char* hidden :
       {"__f90_sfr_f77compat", "rd_iw_i4", "getrec", "get_next_record", "read_simple_value",
        "usr_err_handler", "write_new_char", "__decimal_record_minus1", "__decimal_record_plus1",
        "__cmp_decimal_records", "__f90_slr_i1_f77compat", "__f90_ilr_i1_f77compat"})
    EXPECT_FALSE(syms.count(hidden)) << hidden;
}

// Requires each name of the table, where EntriesAndDataAtTheirVersion only permits it.
TEST(Symbols, IntrinsicEntriesAtTheirVersion) {
  auto syms = exported();
  for (const char* e : kIntrinsicEntries) {
    auto it = syms.find(e);
    ASSERT_NE(it, syms.end()) << e << " is not exported";
    EXPECT_EQ(it->second, "VELDprivate_1.1") << e;
  }
  // The 22 operators for compiled code; the x87 extended power is the
  // library's own.
  int powers = 0;
  // The comparison yields 0 or 1, so the sum counts the names that begin with __pow_. The table
  // holds 22 of them and the loop above has found each, so a total of 22 also shows that no other
  // operator has slipped out. A new operator needs both the table and this number changed.
  for (const auto& [name, version] : syms) powers += name.rfind("__pow_", 0) == 0;
  EXPECT_EQ(powers, 22);
  EXPECT_FALSE(syms.count("__pow_qi"));
}

// Covers presence and version of the tabled names, the absence of internal ones, and the section
// and size of the module constants, for which the objdump rows are read a second time.
TEST(Symbols, RandomTimeAndIeeeAtTheirVersion) {
  auto syms = exported();
  for (const char* e : kRandomTimeIeee) {
    auto it = syms.find(e);
    ASSERT_NE(it, syms.end()) << e << " is not exported";
    EXPECT_EQ(it->second, "VELDprivate_1.1") << e;
  }
  // The generator's inner parts and the class and value forms stay inside.
  for (const char* hidden :
       {"__f90_seed_value", "random_lock", "__f90_randomf_unlocked1", "__f90_random_unlocked1",
        "__f90_randomQ_unlocked1", "__f90_randoml_unlocked1", "__f90_random_skip", "__f90_copy_seed",
        "__f95_ieee_class_s", "__f95_ieee_class_d", "__f95_ieee_class_q", "__f95_value_s",
        "__f95_value_d", "__f95_value_q"})
    EXPECT_FALSE(syms.count(hidden)) << hidden;
  // The 33 constants: read-only 32-bit data, the two arrays of 3 and 5.
  std::istringstream in(run(std::string("objdump -T ") + LIBVARN));
  // Counting the constants guards the checks in the loop: if no row matched, none of them would
  // run, and the final comparison with 33 would fail.
  std::string line;
  int constants = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::vector<std::string> t;
    for (std::string tok; f >> tok;) t.push_back(tok);
    // The fields up to t[4] are read below and the name stands last, so shorter lines such as
    // headings have to go first.
    if (t.size() < 6) continue;
    const std::string& name = t.back();
    // The dot matters. It selects names such as ieee_features.ieee_nan_, and passes over both the
    // procedures named like __f95_ieee_get_flag and the module operators such as .ceq_. The table
    // holds 33 names with this part: 15 of the arithmetic types, 7 of the exception types and 11
    // of the features.
    if (name.find(".ieee_") == std::string::npos) continue;
    ++constants;
    // Sizes are hexadecimal: three 32-bit values make 12 bytes, 0xc, five make 20 bytes, 0x14, and
    // a single one makes 4.
    const char* size = name.find("ieee_usual_") != std::string::npos ? "000000000000000c"
                       : name.find("ieee_all_") != std::string::npos ? "0000000000000014"
                                                                     : "0000000000000004";
    // Words 2, 3 and 4 of a row are flags, section and size, counted from 0 after the address and
    // the binding letter.
    EXPECT_EQ(t[2], "DO") << line;
    EXPECT_EQ(t[3], ".rodata") << line;
    EXPECT_EQ(t[4], size) << line;
  }
  EXPECT_EQ(constants, 33);
}

// The companion library's functions are called, not carried: libvarn
// defines none of them, librederor.so.1 exports each.
TEST(Symbols, CompanionFunctionsStayInTheCompanionLibrary) {
  // For each name two things are checked: that libvarn does not define it, and that the companion
  // library exports it as a function. A name defined in both could be bound to either copy,
  // depending on the order in which the dynamic linker searches.
  const char* companion[] = {"sind",  "cosd",   "__tand", "__sindf", "__cosdf", "__tandf",  "aintf",
                             "anintf", "anint", "__anint", "nintf",  "nint",    "fp_class", "fp_classf",
                             "fex_get_handling", "fex_set_handling"};
  auto varn = exported();
  // exported() reads libvarn alone, so the companion's table is parsed here. The filter takes
  // defined functions, marked DF, and leaves out data and imports.
  std::map<std::string, std::string> rederor;
  std::istringstream in(run(std::string("objdump -T ") + LIBREDEROR));
  std::string line;
  while (std::getline(in, line))
    if (line.find("*UND*") == std::string::npos && line.find(" DF ") != std::string::npos)
      rederor[line.substr(line.find_last_of(' ') + 1)] = line;
  for (const char* f : companion) {
    EXPECT_FALSE(varn.count(f)) << f << " defined in libvarn";
    EXPECT_TRUE(rederor.count(f)) << f << " not exported by librederor";
  }
  // Shows for one function that libvarn really refers to it. The line end in the searched text
  // keeps out longer names that begin with sind, and also expects the name without a version
  // suffix.
  const std::string undefined = run(std::string("nm -D --undefined-only ") + LIBVARN);
  EXPECT_NE(undefined.find(" U sind\n"), std::string::npos) << undefined;
}

// EntriesAndDataAtTheirVersion accepts REAL*16 names by pattern but does not ask for them; this
// list makes them required. A new entry that fits none of those patterns has to be added both here
// and to real16_named in that test.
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
      // trigonometric functions
      "__Qsin", "__Qcos", "__Qtan", "__Qsincos", "__Qsind", "__Qcosd", "__Qtand", "__Qatan", "__Qatan2",
      "__Qatn2d", "__Qatand", "__Qasin", "__Qacos", "__Qasind", "__Qacosd",
      // COMPLEX*32 functions, CONJG and **
      "__Wexp", "__Wlog", "__Wsqrt", "__Wcos", "__Wsin", "__Wcbrt", "__Wpow", "__Wpowi", "__Wpowl",
      "__Wpowu8", "__Qcnjg",
  };
  auto syms = exported();
  for (const char* e : expected) {
    auto it = syms.find(e);
    ASSERT_NE(it, syms.end()) << e << " is not exported";
    EXPECT_EQ(it->second, "VELDprivate_1.12") << e;
  }
}

// The companion library exports the reduction by pi/2 libvarn calls.
TEST(Symbols, CompanionReductionByHalfPi) {
  // Takes the companion library first, then the same symbol in libvarn, since the import can be
  // met at load time only if another library exports it.
  const std::string t = run(std::string("objdump -T ") + LIBREDEROR);
  EXPECT_NE(t.find(" __rem_pio2m"), std::string::npos) << t;
  // libvarn takes it from there rather than carrying its own.
  std::istringstream in(run(std::string("objdump -T ") + LIBVARN));
  std::string line;
  // Starts as false, so a library that neither imports nor defines the symbol fails as well. A row
  // marked *UND* sets it to true, while a row with a definition sets it to false. The raw rows are
  // needed because exported() throws the undefined ones away.
  bool imported = false;
  while (std::getline(in, line))
    if (line.find(" __rem_pio2m") != std::string::npos) imported = line.find("*UND*") != std::string::npos;
  EXPECT_TRUE(imported);
}

}  // namespace
