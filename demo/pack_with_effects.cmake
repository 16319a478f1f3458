# Packs an archive from the given files and every effect binary in a folder, which qv_fxset has
# filled at build time (the binaries' names are known only once the tool has run).
#   cmake -DPACK=<qv_pack> -DARCHIVE=<archive> -DFILES=<a;b;...> -DEFFECTS=<folder> -P pack_with_effects.cmake
file(GLOB effects ${EFFECTS}/*.k5fxb)
list(LENGTH effects count)
if(count EQUAL 0)
  message(FATAL_ERROR "no effect binaries in ${EFFECTS}")
endif()
list(SORT effects)
execute_process(COMMAND ${PACK} ${ARCHIVE} ${FILES} ${effects} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "qv_pack failed on ${ARCHIVE}")
endif()
