# Each example runs as a test labelled "example" and is checked for what it
# prints on standard error and how it ends. Also included by the project that
# builds the examples against the installed library, hence the runner's path.
set(VARN_EXAMPLE_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run_example.cmake)
function(varn_example name expect_regex)
  add_test(NAME example.${name}
           COMMAND ${CMAKE_COMMAND} -DPROG=$<TARGET_FILE:example_${name}>
                   -DEXPECT=${expect_regex} ${ARGN}
                   -P ${VARN_EXAMPLE_RUNNER})
  set_tests_properties(example.${name} PROPERTIES LABELS example)
endfunction()

varn_example(stop_code "Error 1001:  illegal unit number.*STOP: 3" -DSTATUS=3)
varn_example(stop_text "^STOP: done\n$" -DSTATUS=0)
varn_example(bad_unit "FORTRAN RUN-TIME SYSTEM.*Unit:  -3" -DSTATUS=abort)
add_test(NAME example.hello COMMAND example_hello)
set_tests_properties(example.hello PROPERTIES LABELS example PASS_REGULAR_EXPRESSION "^ Hello 42\n$")
add_test(NAME example.unit17
         COMMAND sh -c "cd \"$1\" && rm -f fort.17 && \"$2\" && cat fort.17" sh
                 ${CMAKE_CURRENT_BINARY_DIR} $<TARGET_FILE:example_unit17>)
set_tests_properties(example.unit17 PROPERTIES LABELS example
                     PASS_REGULAR_EXPRESSION "^ first 1 T\n second -2\n$")
add_test(NAME example.open_close
         COMMAND sh -c "cd \"$1\" && rm -f records.txt && \"$2\" && cat records.txt" sh
                 ${CMAKE_CURRENT_BINARY_DIR} $<TARGET_FILE:example_open_close>)
set_tests_properties(example.open_close PROPERTIES LABELS example
                     PASS_REGULAR_EXPRESSION "^scratch file removed\n first 1\n second 2\n$")
add_test(NAME example.print_reals COMMAND example_print_reals)
set_tests_properties(example.print_reals PROPERTIES LABELS example PASS_REGULAR_EXPRESSION
  "^ 1\\.5 0\\.1 1\\.8446744073709552E\\+19 0\\.3333333333333333333333333333333333\n \\(1\\.0,-2\\.5\\) \\(1\\.0E\\+10,0\\.5\\)\n$")
add_test(NAME example.position_inquire
         COMMAND sh -c "cd \"$1\" && rm -f steps.txt && \"$2\" && cat steps.txt" sh
                 ${CMAKE_CURRENT_BINARY_DIR} $<TARGET_FILE:example_position_inquire>)
set_tests_properties(example.position_inquire PROPERTIES LABELS example
                     PASS_REGULAR_EXPRESSION "^ T T 10 T\n steps.txt\n YES 7\n REWIND\n T F -1\n one 1\n$")
add_test(NAME example.namelist_write
         COMMAND sh -c "cd \"$1\" && rm -f run.nml && \"$2\" && cat run.nml" sh
                 ${CMAKE_CURRENT_BINARY_DIR} $<TARGET_FILE:example_namelist_write>)
set_tests_properties(example.namelist_write PROPERTIES LABELS example PASS_REGULAR_EXPRESSION
  "^ &RUN\n STEPS = 40\n SEEDS = 7 11 13\n NAME = 'heat'''\n ORIGIN = 0\\.5 -1\\.25\n VERBOSE = T\n /\n$")
add_test(NAME example.formatted_write COMMAND example_formatted_write)
set_tests_properties(example.formatted_write PROPERTIES LABELS example
                     PASS_REGULAR_EXPRESSION
                     "^abc      x\n  yz\nabcd\nn =   42   FF 00000101  T\n   1 -22 333\n   4\n  3\\.3333E-01  12\\.345E\\+03  0\\.150E\\+01 -0\\.250E\\+01\n$")
add_test(NAME example.read_integers
         COMMAND sh -c "cd \"$1\" && printf '   42 -17\\n  7 123456\\n' > fort.12 && \"$2\"" sh
                 ${CMAKE_CURRENT_BINARY_DIR} $<TARGET_FILE:example_read_integers>)
set_tests_properties(example.read_integers PROPERTIES LABELS example
                     PASS_REGULAR_EXPRESSION "^ 42 -17 7 123\n$")
add_test(NAME example.read_integers_list
         COMMAND sh -c "cd \"$1\" && printf '3*7 ,,5/ 9\\n42\\n' > fort.13 && \"$2\"" sh
                 ${CMAKE_CURRENT_BINARY_DIR} $<TARGET_FILE:example_read_integers_list>)
set_tests_properties(example.read_integers_list PROPERTIES LABELS example
                     PASS_REGULAR_EXPRESSION "^ 7 7 7 -1 5 -1 42\n$")
add_test(NAME example.internal_write COMMAND example_internal_write)
set_tests_properties(example.internal_write PROPERTIES LABELS example
                     PASS_REGULAR_EXPRESSION "^n =  42     \n  T    FF   \n~           \n$")
add_test(NAME example.read_values_list
         COMMAND sh -c "cd \"$1\" && printf \"(1.5,-2) 'It''s' .TRUE.\\n2*0.25\\n\" > fort.14 && \"$2\"" sh
                 ${CMAKE_CURRENT_BINARY_DIR} $<TARGET_FILE:example_read_values_list>)
set_tests_properties(example.read_values_list PROPERTIES LABELS example
                     PASS_REGULAR_EXPRESSION "^ \\(1\\.5,-2\\.0\\) It's T 0\\.25 0\\.25\n$")
add_test(NAME example.internal_read COMMAND example_internal_read)
set_tests_properties(example.internal_read PROPERTIES LABELS example
                     PASS_REGULAR_EXPRESSION "^ 42 1\\.5 T 255\n$")
add_test(NAME example.direct_access
         COMMAND sh -c "cd \"$1\" && rm -f table.dat && \"$2\" && wc -c < table.dat" sh
                 ${CMAKE_CURRENT_BINARY_DIR} $<TARGET_FILE:example_direct_access>)
set_tests_properties(example.direct_access PROPERTIES LABELS example
                     PASS_REGULAR_EXPRESSION "^ 3 2\\.5\n 1 -0\\.125\n *36\n$")
add_test(NAME example.unformatted
         COMMAND sh -c "cd \"$1\" && rm -f data.bin && \"$2\" && od -An -tx1 data.bin" sh
                 ${CMAKE_CURRENT_BINARY_DIR} $<TARGET_FILE:example_unformatted>)
set_tests_properties(example.unformatted PROPERTIES LABELS example PASS_REGULAR_EXPRESSION
  "^ 1 2 3 0\\.1\n 14 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00\n 9a 99 99 99 99 99 b9 3f 14 00 00 00\n$")
add_test(NAME example.intervals COMMAND example_intervals)
set_tests_properties(example.intervals PROPERTIES LABELS example PASS_REGULAR_EXPRESSION
  "^ \\[0\\.099999999999999991,0\\.30000000000000005\\] \\[2\\.4899999999999997,2\\.5100000000000003\\]\n\\[ 0\\.0999, 0\\.3001\\]    2\\.5        \n$")
add_test(NAME example.quad_functions COMMAND example_quad_functions)
set_tests_properties(example.quad_functions PROPERTIES LABELS example PASS_REGULAR_EXPRESSION
  "^ 2\\.7182818284590452353602874713526623 1\\.414213562373095048801688724209698\n -0\\.8522008497671888017727058937530294 0\\.0E\\+0\n$")
