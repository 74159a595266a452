# Installs the cli and lv2 components of BUILD_DIR under WORK_DIR/prefix and
# runs the installed program's editor: the engine names the installed editor
# bundle, which loads beside the installed platform libraries.
file(REMOVE_RECURSE ${WORK_DIR})
foreach(component cli lv2)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component ${component}
                          --prefix ${WORK_DIR}/prefix
                  RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install of ${component} failed")
  endif()
endforeach()
set(bundle ${WORK_DIR}/prefix/lib/lv2/pelorin.lv2/FNPelorinViewFactory.bundle)
foreach(file FNPelorinViewFactory.so Resources/FNPelorinView.nib.json
             Resources/FN_Pelorin_Preferences.nib.json)
  if(NOT EXISTS ${bundle}/${file})
    message(FATAL_ERROR "missing ${bundle}/${file}")
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR}/config)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=PELORIN_BUNDLE_DIR
          XDG_CONFIG_HOME=${WORK_DIR}/config
          ${WORK_DIR}/prefix/bin/pelorin editor --layout
  RESULT_VARIABLE result OUTPUT_VARIABLE layout ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed pelorin editor failed:\n${errors}")
endif()
string(JSON named GET "${layout}" bundle)
file(REAL_PATH ${bundle} real_bundle)
file(REAL_PATH ${named} real_named)
if(NOT real_named STREQUAL real_bundle)
  message(FATAL_ERROR "the installed engine names ${named}, not ${bundle}")
endif()
string(JSON count LENGTH "${layout}" controls)
if(count LESS 30)
  message(FATAL_ERROR "the installed editor shows ${count} controls:\n${layout}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
