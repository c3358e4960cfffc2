# Compiler warnings, the same for every target of the project. The test build
# (KESTROVA_WERROR) turns them into errors.
option(KESTROVA_WERROR "Treat compiler warnings as errors" OFF)

function(kestrova_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
  if(KESTROVA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Applies kestrova_warnings to every compiled target defined in `dir` and
# below, so a new target cannot be left out.
function(kestrova_warnings_everywhere dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      kestrova_warnings(${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    kestrova_warnings_everywhere(${d})
  endforeach()
endfunction()
