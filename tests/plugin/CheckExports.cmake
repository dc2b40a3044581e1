# Fails unless the module file's dynamic symbol table defines PluginMain and
# nothing else. Run with -DNM=<nm> -DMODULE=<module file>.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
if(NOT names STREQUAL "PluginMain")
  message(FATAL_ERROR "the module exports: ${names}; expected PluginMain alone")
endif()
