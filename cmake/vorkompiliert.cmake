# Precompiled headers shared by every target of the build, and the compile options of the test
# programs: the heavy third-party headers that
# nearly every translation unit includes (nlohmann/json through our own headers, {fmt}, the
# standard library's big ones), and for the test programs GoogleTest as well. Two carrier
# targets compile them once; the others reuse them through tavo_vorkompiliert(TARGET [TEST]),
# which also gives a test program (TEST) its options.
# Only headers in angle brackets belong here: the generated header then reads the same in every
# checkout, which keeps ccache hits across clones.
set(TAVO_PCH_KOEPFE
  <nlohmann/json.hpp> <fmt/format.h>
  <algorithm> <chrono> <cstdint> <functional> <map> <memory> <mutex> <optional>
  <set> <stdexcept> <string> <string_view> <unordered_map> <utility> <vector>)

set(leer ${CMAKE_BINARY_DIR}/tavo_pch_leer.cpp)
file(CONFIGURE OUTPUT ${leer} CONTENT "// Carrier of the shared precompiled headers.\n")

add_library(tavo_pch STATIC ${leer})
target_link_libraries(tavo_pch PRIVATE fmt::fmt nlohmann_json::nlohmann_json)
target_precompile_headers(tavo_pch PRIVATE ${TAVO_PCH_KOEPFE})

# Test programs are compiled without optimisation: their own code is fixtures and checks, the code
# they test comes optimised from the libraries, and -O0 halves what their units cost to compile.
set(TAVO_TEST_OPTIONEN -O0)

add_library(tavo_pch_test STATIC ${leer})
target_compile_options(tavo_pch_test PRIVATE ${TAVO_TEST_OPTIONEN})
target_link_libraries(tavo_pch_test PRIVATE fmt::fmt nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
target_precompile_headers(tavo_pch_test PRIVATE ${TAVO_PCH_KOEPFE} <gtest/gtest.h> <gmock/gmock.h>)

function(tavo_vorkompiliert ziel)
  if(ARGN STREQUAL "TEST")
    target_compile_options(${ziel} PRIVATE ${TAVO_TEST_OPTIONEN})
    target_precompile_headers(${ziel} REUSE_FROM tavo_pch_test)
  else()
    target_precompile_headers(${ziel} REUSE_FROM tavo_pch)
  endif()
endfunction()
