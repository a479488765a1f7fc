# Each example runs as a test labelled "example" and is checked for what it
# prints on standard error and how it ends.
function(varn_example name expect_regex)
  add_test(NAME example.${name}
           COMMAND ${CMAKE_COMMAND} -DPROG=$<TARGET_FILE:example_${name}>
                   -DEXPECT=${expect_regex} ${ARGN}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/run_example.cmake)
  set_tests_properties(example.${name} PROPERTIES LABELS example)
endfunction()

varn_example(stop_code "Error 1001:  illegal unit number.*STOP: 3" -DSTATUS=3)
varn_example(stop_text "^STOP: done\n$" -DSTATUS=0)
varn_example(bad_unit "FORTRAN RUN-TIME SYSTEM.*Unit:  -3" -DSTATUS=abort)
