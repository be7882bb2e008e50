# Instrumentation of the whole tree, chosen at configure time:
#   TARN_SANITIZE=address  AddressSanitizer with UndefinedBehaviorSanitizer, halting on the first
#                          report (scripts/sanitize.sh)
#   TARN_SANITIZE=thread   ThreadSanitizer (scripts/sanitize.sh --thread)
#   TARN_FUZZ=ON           libFuzzer coverage plus address and undefined-behaviour checks; builds
#                          the fuzz_<target> executables (scripts/fuzz.sh). Needs clang.
set(TARN_SANITIZE "" CACHE STRING "Sanitizers for the whole tree: address or thread")
option(TARN_FUZZ "Build the libFuzzer targets (clang)" OFF)

set(tarn_address_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
if(TARN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TARN_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link ${tarn_address_flags})
  add_link_options(${tarn_address_flags})
elseif(TARN_SANITIZE STREQUAL "address")
  add_compile_options(${tarn_address_flags})
  add_link_options(${tarn_address_flags})
elseif(TARN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # Every target made after this takes the standard library's timed locks through calls the
  # checker sees (tests/support/tsan).
  add_library(tarn_tsan_clock_locks OBJECT ${PROJECT_SOURCE_DIR}/tests/support/tsan/ClockLocksForThreadSanitizer.cpp)
  link_libraries(tarn_tsan_clock_locks)
elseif(NOT TARN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TARN_SANITIZE is address, thread or empty, not ${TARN_SANITIZE}")
endif()
