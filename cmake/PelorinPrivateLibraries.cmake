# The installed layout of a distribution package: with PELORIN_PRIVATE_LIB_DIR
# set, the platform libraries are installed once into that folder instead of
# beside each host, and every binary the build installs (program, LV2
# modules, editor bundle, the libraries themselves) names the folder's
# installed path as its RUNPATH instead of an $ORIGIN-relative one. Called
# once, after every target is defined.

# Every executable and shared or module library defined under `dir`.
function(pelorin_binaries_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(binaries)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      list(APPEND binaries ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    pelorin_binaries_under(${subdir} more)
    list(APPEND binaries ${more})
  endforeach()
  set(${out} ${binaries} PARENT_SCOPE)
endfunction()

function(pelorin_use_private_lib_dir)
  if(IS_ABSOLUTE "${PELORIN_PRIVATE_LIB_DIR}")
    set(runpath "${PELORIN_PRIVATE_LIB_DIR}")
  else()
    set(runpath "${CMAKE_INSTALL_PREFIX}/${PELORIN_PRIVATE_LIB_DIR}")
  endif()
  pelorin_binaries_under(${PROJECT_SOURCE_DIR} binaries)
  # Build-tree RUNPATHs stay as they are (tests run there); only the one
  # written at install time changes.
  set_target_properties(${binaries} PROPERTIES INSTALL_RPATH "${runpath}")
endfunction()
