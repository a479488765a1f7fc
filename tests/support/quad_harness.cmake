# The REAL*16 accuracy and speed harness, shared by the tests, the accuracy
# tool and the benchmarks.
if(NOT TARGET quad_harness)
  add_library(quad_harness STATIC ${PROJECT_SOURCE_DIR}/tests/support/quad_harness.cpp)
  target_include_directories(quad_harness PUBLIC ${PROJECT_SOURCE_DIR}/tests/support ${VARN_INTERNAL_INCLUDES})
  target_include_directories(quad_harness PUBLIC ${VARN_MPFR_INCLUDE} ${VARN_GMP_INCLUDE})
  target_link_libraries(quad_harness PUBLIC varn_static quadmath ${VARN_MPFR_LIBRARY} ${VARN_GMP_LIBRARY})
endif()
