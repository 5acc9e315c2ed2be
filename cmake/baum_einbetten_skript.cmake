# Script half of baum_einbetten.cmake:
#   cmake -DORDNER=dir -DLISTE=list.txt -DAUS=out.cpp -DNAME=sym -P baum_einbetten_skript.cmake
# LISTE holds one relative path per line.
file(STRINGS "${LISTE}" pfade)
set(werte "")
set(namen "")
set(anfaenge "")
set(stelle 0)
set(anzahl 0)
foreach(p IN LISTS pfade)
  file(READ "${ORDNER}/${p}" hex HEX)
  string(LENGTH "${hex}" laenge)
  math(EXPR bytes "${laenge} / 2")
  if(bytes GREATER 0)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
    string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" hex "${hex}")
    string(APPEND werte "// ${p}\n${hex}\n")
  endif()
  string(REPLACE "\\" "\\\\" c "${p}")
  string(REPLACE "\"" "\\\"" c "${c}")
  string(APPEND namen "  \"${c}\",\n")
  string(APPEND anfaenge "${stelle}, ")
  math(EXPR stelle "${stelle} + ${bytes}")
  math(EXPR anzahl "${anzahl} + 1")
endforeach()
string(APPEND anfaenge "${stelle}")
# One extra byte keeps the array valid when every file is empty.
file(WRITE "${AUS}.tmp" "// Generated from ${ORDNER}; do not edit.
#include <cstddef>
namespace tavo::eingebettet {
extern const unsigned char ${NAME}_daten[] = {
${werte}0x00
};
extern const char* const ${NAME}_pfade[] = {
${namen}  nullptr
};
extern const std::size_t ${NAME}_anfang[] = {${anfaenge}};
extern const std::size_t ${NAME}_anzahl = ${anzahl};
}  // namespace tavo::eingebettet
")
file(COPY_FILE "${AUS}.tmp" "${AUS}" ONLY_IF_DIFFERENT)
file(REMOVE "${AUS}.tmp")
