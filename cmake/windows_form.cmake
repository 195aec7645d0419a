# The Windows form, cross-built with cmake/mingw-w64.cmake. It covers everything but the web
# view (WebView2): support/ and platform/ with its Win32 implementation, net/ (domain to ASCII
# on the system's IDNA mapping) and its HTTP client on WinHTTP, host/ core and its Win32
# dialog, backend/, config/ with the embedded pages, update/ and shell/, the executable's
# resources, and their tests, which run under wine.
# libsodium, brotli and libzip are cross-built from Debian's source packages at configure
# time (scripts/build_windows_deps.sh), once per prefix and version.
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

# libsodium, brotli's decoder and libzip, static, in a prefix reused while their versions stay.
set(KORVEL_WINDOWS_DEPS_PREFIX ${PROJECT_BINARY_DIR}/windows-deps CACHE PATH
  "Where the Windows builds of libsodium, brotli and libzip go (scripts/build_windows_deps.sh)")
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/build_windows_deps.sh ${KORVEL_WINDOWS_DEPS_PREFIX}
  RESULT_VARIABLE korvel_deps_result)
if(NOT korvel_deps_result EQUAL 0)
  message(FATAL_ERROR "scripts/build_windows_deps.sh failed (${korvel_deps_result})")
endif()
set(korvel_deps_include ${KORVEL_WINDOWS_DEPS_PREFIX}/include)
add_library(korvel::sodium STATIC IMPORTED)
set_target_properties(korvel::sodium PROPERTIES IMPORTED_LOCATION ${KORVEL_WINDOWS_DEPS_PREFIX}/lib/libsodium.a
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${korvel_deps_include} INTERFACE_INCLUDE_DIRECTORIES ${korvel_deps_include}
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC INTERFACE_LINK_LIBRARIES advapi32)
add_library(korvel::brotlicommon STATIC IMPORTED)
set_target_properties(korvel::brotlicommon PROPERTIES
  IMPORTED_LOCATION ${KORVEL_WINDOWS_DEPS_PREFIX}/lib/libbrotlicommon.a)
add_library(korvel::brotlidec STATIC IMPORTED)
set_target_properties(korvel::brotlidec PROPERTIES IMPORTED_LOCATION ${KORVEL_WINDOWS_DEPS_PREFIX}/lib/libbrotlidec.a
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${korvel_deps_include} INTERFACE_INCLUDE_DIRECTORIES ${korvel_deps_include}
  INTERFACE_LINK_LIBRARIES korvel::brotlicommon)
# libzip on Debian's mingw-w64 zlib (libz-mingw-w64-dev).
add_library(korvel::zip STATIC IMPORTED)
set_target_properties(korvel::zip PROPERTIES IMPORTED_LOCATION ${KORVEL_WINDOWS_DEPS_PREFIX}/lib/libzip.a
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${korvel_deps_include} INTERFACE_INCLUDE_DIRECTORIES ${korvel_deps_include}
  INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC INTERFACE_LINK_LIBRARIES "/usr/${KORVEL_MINGW_TRIPLET}/lib/libz.a;advapi32")

# The build's own tools run on this machine: embed_asset is built with the host's compiler
# (and the host's libbrotlienc, which compresses the loader page).
set(korvel_host_tools ${PROJECT_BINARY_DIR}/host-tools)
file(MAKE_DIRECTORY ${korvel_host_tools})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/embed_asset.cpp)
execute_process(COMMAND c++ -std=c++23 -O2 -Wall -Wextra ${PROJECT_SOURCE_DIR}/tools/embed_asset.cpp -lbrotlienc
  -o ${korvel_host_tools}/embed_asset RESULT_VARIABLE korvel_embed_result)
if(NOT korvel_embed_result EQUAL 0)
  message(FATAL_ERROR "cannot build the host tool embed_asset (${korvel_embed_result})")
endif()
add_executable(embed_asset IMPORTED)
set_target_properties(embed_asset PROPERTIES IMPORTED_LOCATION ${korvel_host_tools}/embed_asset)
include(${PROJECT_SOURCE_DIR}/tools/embed.cmake)

add_subdirectory(support)
add_subdirectory(platform)
add_subdirectory(net)
# The HTTP client on WinHTTP.
add_subdirectory(net/http)
add_subdirectory(host)
add_subdirectory(backend)
add_subdirectory(ui)
add_subdirectory(icons)
add_subdirectory(config)
add_subdirectory(update)
add_subdirectory(shell)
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
    ${PROJECT_SOURCE_DIR}/tests/update ${PROJECT_SOURCE_DIR}/tests/net ${PROJECT_SOURCE_DIR}/tests/config
    ${PROJECT_SOURCE_DIR}/tests/shell ${PROJECT_SOURCE_DIR}/tests/support)
  add_subdirectory(tests)
  add_subdirectory(bench/win32)
endif()
