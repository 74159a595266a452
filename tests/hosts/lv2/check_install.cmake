# Installs the lv2 component of BUILD_DIR under the prefix WORK_DIR/prefix
# (the bundle goes to lib/lv2 there, as PELORIN_LV2_DIR defaults to) and
# checks that it is a complete bundle in which lv2info finds both plugins.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component lv2
                        --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(bundle ${WORK_DIR}/prefix/lib/lv2/pelorin.lv2)
foreach(file manifest.ttl pelorin.ttl presets.ttl pelorin.so pelorin_ui.so)
  if(NOT EXISTS ${bundle}/${file})
    message(FATAL_ERROR "missing ${bundle}/${file}")
  endif()
endforeach()
foreach(uri urn:pelorin:mono urn:pelorin:stereo)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LV2_PATH=${WORK_DIR}/prefix/lib/lv2:/usr/lib/lv2
                          lv2info ${uri}
                  RESULT_VARIABLE result OUTPUT_VARIABLE info ERROR_QUIET)
  if(NOT result EQUAL 0 OR NOT info MATCHES "Binary: +file://${bundle}/pelorin.so")
    message(FATAL_ERROR "lv2info does not find ${uri} in the installed bundle:\n${info}")
  endif()
  if(NOT info MATCHES "urn:pelorin:ui" OR NOT info MATCHES "file://${bundle}/pelorin_ui.so")
    message(FATAL_ERROR "lv2info does not find the editor's UI of ${uri}:\n${info}")
  endif()
endforeach()
# The installed UI module finds every library it needs inside the bundle.
execute_process(COMMAND ldd ${bundle}/pelorin_ui.so OUTPUT_VARIABLE libraries RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR libraries MATCHES "not found")
  message(FATAL_ERROR "pelorin_ui.so misses libraries once installed:\n${libraries}")
endif()
string(REGEX MATCHALL "libpelorin_platform_[A-Za-z]+\\.so => [^ ]+" platform "${libraries}")
if(NOT platform)
  message(FATAL_ERROR "pelorin_ui.so links no platform library:\n${libraries}")
endif()
foreach(line IN LISTS platform)
  if(NOT line MATCHES "=> ${bundle}/")
    message(FATAL_ERROR "pelorin_ui.so takes a platform library from outside the bundle: ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
