# Fails unless none of BINARIES (a ;-separated list) links to the dynamic
# loader or imports __tls_get_addr: what hosts dlopen must reach its
# thread-local storage without the loader (the initial-exec model).
foreach(binary IN LISTS BINARIES)
  execute_process(COMMAND ${READELF} -dW ${binary}
                  OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${binary}")
  endif()
  if(dynamic MATCHES "NEEDED[^\n]*ld-linux")
    message(FATAL_ERROR "${binary} links to the dynamic loader")
  endif()
  execute_process(COMMAND ${READELF} --dyn-syms -W ${binary}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${binary}")
  endif()
  if(symbols MATCHES "__tls_get_addr")
    message(FATAL_ERROR "${binary} reaches thread-local storage through __tls_get_addr")
  endif()
  message(STATUS "${binary}: no dynamic thread-local storage")
endforeach()
