# The Windows form, cross-built with cmake/mingw-w64.cmake. It covers what needs no library
# that Debian lacks for mingw-w64 (libcurl, libsodium, libzip, brotli, ICU) and no web view
# (WebView2): support/ and platform/ with its Win32 implementation, net/ with its HTTP client
# on WinHTTP (domain to ASCII on the system's IDNA mapping), host/ core and its Win32 dialog, backend/,
# config/'s permission data, update/'s feed logic and installers' command lines, the
# executable's resources, and their tests, which run under wine.
find_package(Threads REQUIRED)
# Unicode Win32 entry points; no min/max macros from windows.h.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)

enable_language(RC)

# Header-only libraries from Debian's /usr/include, each through an include directory of its
# own so that no other host header reaches the cross build.
set(korvel_header_only_dir ${PROJECT_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${korvel_header_only_dir})
file(CREATE_LINK /usr/include/nlohmann ${korvel_header_only_dir}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${korvel_header_only_dir}
  INTERFACE_INCLUDE_DIRECTORIES ${korvel_header_only_dir})
# Standalone Asio (the task runtime); on Windows it is built on Winsock.
file(CREATE_LINK /usr/include/asio ${korvel_header_only_dir}/asio SYMBOLIC)
file(CREATE_LINK /usr/include/asio.hpp ${korvel_header_only_dir}/asio.hpp SYMBOLIC)
add_library(asio::asio INTERFACE IMPORTED)
set_target_properties(asio::asio PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${korvel_header_only_dir}
  INTERFACE_INCLUDE_DIRECTORIES ${korvel_header_only_dir} INTERFACE_LINK_LIBRARIES "ws2_32;mswsock")

add_subdirectory(support)
add_subdirectory(platform)
add_subdirectory(net)
# The HTTP client on WinHTTP.
add_subdirectory(net/http)
add_subdirectory(host)
add_subdirectory(backend)
# Of config/ only the permission data: the embedded pages need brotli.
add_subdirectory(config)
# Of update/ only what needs no libcurl, libsodium or libzip: the feed logic and the
# installers' command lines.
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
    ${PROJECT_SOURCE_DIR}/tests/icons/executable_resources ${PROJECT_SOURCE_DIR}/tests/host
    ${PROJECT_SOURCE_DIR}/tests/host/win32 ${PROJECT_SOURCE_DIR}/tests/backend
    ${PROJECT_SOURCE_DIR}/tests/update ${PROJECT_SOURCE_DIR}/tests/net ${PROJECT_SOURCE_DIR}/tests/config)
  add_subdirectory(tests)
  add_subdirectory(bench/win32)
endif()
