# The updater: the shared update state, the signed update record and its address rules, the
# HTTPS fetch and download (libcurl), the signature (libsodium's Ed25519) and the staged
# install of a downloaded archive with rollback and relaunch. GL-free: everything but the
# worker threads' start is a plain function over its inputs, tested without a window.
# libcurl is loaded on first use (system_libraries).
# libsodium and liblzma too: their headers only here.
pkg_check_modules(QUORIL_SODIUM REQUIRED libsodium)
# Releases are xz-compressed tar archives.
pkg_check_modules(QUORIL_LZMA REQUIRED liblzma)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json REQUIRED)

# Build settings of a release: the address of the signed update record, the domain every
# download must come from, the two Ed25519 public keys (64 hexadecimal digits each) and the
# 19-byte text signed before each record. The default keys are not points of the curve, so a
# build that keeps them verifies no record at all.
set(QUORIL_UPDATE_ADDRESS "https://updates.quoril.invalid/linux/update-record.txt" CACHE STRING
    "HTTPS address of the signed update record")
set(QUORIL_UPDATE_DOWNLOAD_DOMAIN "quoril.invalid" CACHE STRING "Domain that update downloads must come from")
set(QUORIL_UPDATE_KEY_1 "0000000000000000000000000000000000000000000000000000000000000000" CACHE STRING
    "First Ed25519 public key of the update record, 64 hex digits")
set(QUORIL_UPDATE_KEY_2 "0000000000000000000000000000000000000000000000000000000000000000" CACHE STRING
    "Second Ed25519 public key of the update record, 64 hex digits")
set(QUORIL_UPDATE_SIGNATURE_PREFIX "quoril-update-rec:1" CACHE STRING
    "The 19-byte text signed before each update record")
set(QUORIL_VERSION "0.9.0" CACHE STRING "The version this build reports (a release passes its own)")
if(NOT QUORIL_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+([-+][0-9A-Za-z.+-]+)?$")
  message(FATAL_ERROR "QUORIL_VERSION must read MAJOR.MINOR.PATCH with an optional suffix")
endif()
set(QUORIL_UPDATE_DOWNLOAD_PAGE "https://quoril.org/download" CACHE STRING "The product's download page")
string(LENGTH "${QUORIL_UPDATE_SIGNATURE_PREFIX}" quoril_prefix_length)
if(NOT quoril_prefix_length EQUAL 19)
  message(FATAL_ERROR "QUORIL_UPDATE_SIGNATURE_PREFIX must be 19 bytes long")
endif()
foreach(key IN ITEMS QUORIL_UPDATE_KEY_1 QUORIL_UPDATE_KEY_2)
  if(NOT "${${key}}" MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "${key} must be 64 hexadecimal digits")
  endif()
  string(LENGTH "${${key}}" quoril_key_length)
  if(NOT quoril_key_length EQUAL 64)
    message(FATAL_ERROR "${key} must be 64 hexadecimal digits")
  endif()
endforeach()
# The keys' self-check compares their digest at run time with this one, taken at build time.
string(TOLOWER "${QUORIL_UPDATE_KEY_1}:${QUORIL_UPDATE_KEY_2}" quoril_update_keys)
string(SHA256 QUORIL_UPDATE_KEYS_DIGEST "${quoril_update_keys}")
configure_file(${CMAKE_SOURCE_DIR}/src/update/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/update/build_settings.h @ONLY)

quoril_area(update update TEST_UNITY DEPS common files system_libraries settings
            LIBS ZLIB::ZLIB nlohmann_json::nlohmann_json fmt::fmt)
target_include_directories(quoril_update PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_include_directories(quoril_update SYSTEM PUBLIC ${QUORIL_SODIUM_INCLUDE_DIRS} ${QUORIL_LZMA_INCLUDE_DIRS})
if(TARGET quoril_update_tests)
  # The window-free install test relaunches this small stand-in for the program.
  add_executable(quoril_update_fake_app ${CMAKE_SOURCE_DIR}/tests/update/fake_app/fake_app.cpp)
  target_link_libraries(quoril_update_fake_app PRIVATE quoril_update)
  # Stripped: the tests pack it into archives many times.
  target_link_options(quoril_update_fake_app PRIVATE -s)
  add_dependencies(quoril_update_tests quoril_update_fake_app)
  target_compile_definitions(quoril_update_tests PRIVATE
                             QUORIL_UPDATE_FAKE_APP="$<TARGET_FILE:quoril_update_fake_app>")
endif()

# A release made by scripts/make-release from this build updates itself from a local HTTPS
# server, and a release whose program does not start is rolled back (real program, private
# X display); the files the script writes read back as the package manager and the updater
# read them.
if(TARGET quoril_update_tests)
  add_test(NAME release_files_read_back
           COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/update/release_package_test.py
                   ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(release_files_read_back PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
                       ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
  add_test(NAME release_updates_itself
           COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/update/release_update_test.py
                   ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(release_updates_itself PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600
                       RESOURCE_GROUPS "window:1" ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
endif()
