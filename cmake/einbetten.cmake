# Turns a binary file into a C++ source with an array: cmake -DEIN=file -DAUS=out.cpp -DNAME=sym -P einbetten.cmake
file(READ "${EIN}" hex HEX)
string(LENGTH "${hex}" laenge)
math(EXPR bytes "${laenge} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," werte "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" werte "${werte}")
file(WRITE "${AUS}.tmp" "// Generated from ${EIN}; do not edit.\n#include <cstddef>\nnamespace tavo::eingebettet {\nextern const unsigned char ${NAME}[] = {\n${werte}\n};\nextern const std::size_t ${NAME}_groesse = ${bytes};\n}\n")
file(COPY_FILE "${AUS}.tmp" "${AUS}" ONLY_IF_DIFFERENT)
file(REMOVE "${AUS}.tmp")
