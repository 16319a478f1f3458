# Packs an archive from the given files and every effect binary in a folder, which qv_fxset has
# filled at build time (the binaries' names are known only once the tool has run).
#   cmake -DPACK=<qv_pack> -DARCHIVE=<archive> -DFILES=<a;b;...> -DEFFECTS=<folder> -P pack_with_effects.cmake
# The binaries go in the order of the folder's "pack_order.txt", the order device creation reads
# them: the archive's chunks are then read forward, each inflated once, instead of a chunk load
# for nearly every binary.
file(GLOB effects ${EFFECTS}/*.k5fxb)
list(LENGTH effects count)
if(count EQUAL 0)
  message(FATAL_ERROR "no effect binaries in ${EFFECTS}")
endif()
if(NOT EXISTS ${EFFECTS}/pack_order.txt)
  message(FATAL_ERROR "no pack_order.txt in ${EFFECTS}")
endif()
file(STRINGS ${EFFECTS}/pack_order.txt names)
set(ordered)
foreach(name IN LISTS names)
  if(NOT EXISTS ${EFFECTS}/${name})
    message(FATAL_ERROR "pack_order.txt names ${name}, which is not in ${EFFECTS}")
  endif()
  list(APPEND ordered ${EFFECTS}/${name})
endforeach()
list(LENGTH ordered orderedCount)
if(NOT orderedCount EQUAL count)
  message(FATAL_ERROR "pack_order.txt names ${orderedCount} binaries, ${EFFECTS} holds ${count}")
endif()
execute_process(COMMAND ${PACK} ${ARCHIVE} ${FILES} ${ordered} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "qv_pack failed on ${ARCHIVE}")
endif()
