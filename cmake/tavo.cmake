# tavo_modul(NAME DEPS a b c): one static library per source folder, built from every
# .cpp in it except *_test.cpp; the *_test.cpp files form the folder's test program.
function(tavo_modul name)
  cmake_parse_arguments(M "" "" "DEPS;TESTDEPS" ${ARGN})
  file(GLOB quellen CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM quellen ${tests})
  endif()
  add_library(tavo_${name} STATIC ${quellen})
  target_include_directories(tavo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tavo_${name} PUBLIC ${M_DEPS})
  if(tests)
    add_executable(tavo_${name}_tests ${tests})
    target_link_libraries(tavo_${name}_tests PRIVATE tavo_${name} ${M_TESTDEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(tavo_${name}_tests DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "TAVO_BINARY_DIR=${PROJECT_BINARY_DIR}")
  endif()
endfunction()
