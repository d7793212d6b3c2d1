# Helpers shared by every folder of the tree.

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt,
# so a new component only needs its own folder. Those named after FIRST come
# before the others, in that order: a target another folder refers to while
# it is defined (a precompiled header it reuses) must exist by then.
function(atm_add_subdirectories)
  cmake_parse_arguments(A "" "" "FIRST" ${ARGN})
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  if(A_FIRST)
    list(REMOVE_ITEM children ${A_FIRST})
    list(PREPEND children ${A_FIRST})
  endif()
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Environment every test runs with: sanitizer options that let the guarded-call
# handler see access faults, and no inherited device root.
set(ATM_TEST_ENVIRONMENT
  "ASAN_OPTIONS=allow_user_segv_handler=1:detect_leaks=1:abort_on_error=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "TSAN_OPTIONS=halt_on_error=0:second_deadlock_stack=1"
  "ATM_ROOT="
  "ATM_BUILD_DIR=${CMAKE_BINARY_DIR}")

# atm_add_gtest(NAME name SOURCES ... LIBS ... [TIMEOUT seconds])
# Builds one GoogleTest program and registers each of its cases with CTest.
function(atm_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_precompile_headers(${T_NAME} REUSE_FROM atm_gtest_pch)
  target_compile_definitions(${T_NAME} PRIVATE
    ATM_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    ATM_LIB_OUT_DIR="${CMAKE_BINARY_DIR}/lib"
    ATM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${ATM_TEST_ENVIRONMENT}")
endfunction()

# atm_precompile_headers(TARGET HEADER...) or (TARGET REUSE_FROM OWNER)
# Heavy outside headers (Boost.Beast and Asio, the JSON library) parsed once
# per target, or once for several targets of the same flags, instead of once
# per source. Only under clang, which reads from a precompiled header only
# what a source uses: GCC loads the whole of one, which for these libraries
# costs a source about as much as the parse it saves.
function(atm_precompile_headers target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  if(ARGV1 STREQUAL "REUSE_FROM")
    target_precompile_headers(${target} REUSE_FROM ${ARGV2})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
