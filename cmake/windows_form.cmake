# The Windows form, cross-built with cmake/mingw-w64.cmake. It covers what needs no library
# that Debian lacks for mingw-w64 (libcurl, libsodium, libzip, brotli, ICU) and no web view
# (WebView2): support/ and platform/ with its Win32 implementation, the UTF-8 checks of net/
# and the installers' command lines of update/, the executable's
# resources, and their tests, which run under wine.
find_package(Threads REQUIRED)
# Unicode Win32 entry points; no min/max macros from windows.h.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)

enable_language(RC)

add_subdirectory(support)
add_subdirectory(platform)
# Of net/ and update/ only what needs no ICU, libsodium or libzip: UTF-8 checks and the
# installers' command lines.
add_subdirectory(net)
add_subdirectory(update)
add_subdirectory(icons/executable_resources)
add_subdirectory(host/win32)

if(KORVEL_BUILD_TESTS)
  enable_testing()
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  # The first start of wine in a fresh prefix sets it up, which takes long enough to fail the
  # first test; so the build's prefix is set up here, once.
  if(NOT EXISTS ${KORVEL_WINE_PREFIX}/system.reg)
    message(STATUS "Setting up the wine prefix ${KORVEL_WINE_PREFIX}")
    execute_process(COMMAND env WINEPREFIX=${KORVEL_WINE_PREFIX} WINEDEBUG=-all wineboot -i
                    RESULT_VARIABLE korvel_wineboot_result)
    execute_process(COMMAND env WINEPREFIX=${KORVEL_WINE_PREFIX} wineserver -w)
    if(NOT korvel_wineboot_result EQUAL 0)
      message(WARNING "wineboot -i failed (${korvel_wineboot_result}); the tests will not run")
    endif()
  endif()
  set(KORVEL_WINDOWS_TEST_DIRS ${PROJECT_SOURCE_DIR}/tests/fixtures ${PROJECT_SOURCE_DIR}/tests/platform
    ${PROJECT_SOURCE_DIR}/tests/icons/executable_resources ${PROJECT_SOURCE_DIR}/tests/host/win32
    ${PROJECT_SOURCE_DIR}/tests/update)
  add_subdirectory(tests)
  add_subdirectory(bench/win32)
endif()
