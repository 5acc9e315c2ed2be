# tavo_baum_einbetten(TARGET NAME ORDNER): embeds every file below ORDNER into TARGET.
#
# The generated source defines, in namespace tavo::eingebettet, for the given NAME:
#   NAME_daten[]    all file contents one after another
#   NAME_pfade[]    the relative paths with "/" separators, sorted
#   NAME_anfang[]   offset of each file in NAME_daten, plus one entry for the end
#   NAME_anzahl     number of files
# Users declare these extern themselves; no header is shared. Adding or removing files is
# picked up at the next build (the file list is globbed with CONFIGURE_DEPENDS).
set(TAVO_BAUM_SKRIPT ${CMAKE_CURRENT_LIST_DIR}/baum_einbetten_skript.cmake)

function(tavo_baum_einbetten ziel name ordner)
  file(GLOB_RECURSE dateien CONFIGURE_DEPENDS LIST_DIRECTORIES false "${ordner}/*")
  list(SORT dateien)
  set(liste ${CMAKE_CURRENT_BINARY_DIR}/${name}_dateien.txt)
  set(relativ "")
  foreach(d IN LISTS dateien)
    file(RELATIVE_PATH r "${ordner}" "${d}")
    list(APPEND relativ "${r}")
  endforeach()
  string(REPLACE ";" "\n" inhalt "${relativ}")
  file(CONFIGURE OUTPUT ${liste} CONTENT "${inhalt}\n")
  set(aus ${CMAKE_CURRENT_BINARY_DIR}/${name}_daten.cpp)
  add_custom_command(OUTPUT ${aus}
    COMMAND ${CMAKE_COMMAND} -DORDNER=${ordner} -DLISTE=${liste} -DAUS=${aus} -DNAME=${name} -P ${TAVO_BAUM_SKRIPT}
    DEPENDS ${dateien} ${liste} ${TAVO_BAUM_SKRIPT}
    COMMENT "Embedding ${ordner} as ${name}")
  target_sources(${ziel} PRIVATE ${aus})
endfunction()
