# cmake -DROOT=<folder> -DLIST=<file> -P PrepareTestHomes.cmake
# Empties ROOT and makes in it, for each name of LIST (one a line), a home
# with its config, cache, data and state folders.
if(NOT ROOT OR NOT LIST)
  message(FATAL_ERROR "PrepareTestHomes: ROOT and LIST are needed")
endif()
file(REMOVE_RECURSE ${ROOT})
file(STRINGS ${LIST} names)
set(dirs "")
foreach(name IN LISTS names)
  foreach(sub config cache data state)
    list(APPEND dirs ${ROOT}/${name}/${sub})
  endforeach()
endforeach()
file(MAKE_DIRECTORY ${dirs})
