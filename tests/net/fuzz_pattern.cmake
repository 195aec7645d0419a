# libFuzzer target for the URL Pattern compiler and matcher and the window-label glob: clang only,
# on request (-DKORVEL_FUZZ=ON with CMAKE_CXX_COMPILER=clang++).
if(KORVEL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_url_pattern ${CMAKE_CURRENT_LIST_DIR}/fuzz_url_pattern.cpp)
  target_compile_options(fuzz_url_pattern PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_url_pattern PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_url_pattern PRIVATE korvel_net korvel_warnings)
endif()
