# Fails if the shared libvelbrook exports a symbol of ours that its public
# headers do not declare: every defined dynamic symbol in namespace velbrook
# must be of Resampler, BesselI0 or Version. (The standard library's template
# instantiations it carries are weak and the standard library's own.)
# Run with -DNM=<nm> -DLIBRARY=<libvelbrook.so>.
execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
  OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(ours 0)
foreach(line IN LISTS lines)
  if(line MATCHES "velbrook::")
    if(NOT line MATCHES " velbrook::(Resampler::|BesselI0\\(|Version\\()")
      message(FATAL_ERROR "libvelbrook exports what no public header declares: ${line}")
    endif()
    math(EXPR ours "${ours} + 1")
  endif()
endforeach()
if(ours EQUAL 0)
  message(FATAL_ERROR "libvelbrook exports none of its interface")
endif()
