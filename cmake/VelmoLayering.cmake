# The layering rule that the compiler cannot see: ui/core, storage and payments use no
# widgets. Qt's root include folder comes with Qt Core, so <QtWidgets/...> would compile
# there; this check fails the target's build instead.

# The folder that holds Qt Widgets' headers (VELMO_WIDGETS_INCLUDE_DIR may be given).
if(NOT VELMO_WIDGETS_INCLUDE_DIR)
  get_target_property(widget_dirs Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
  foreach(dir IN LISTS widget_dirs)
    if(dir MATCHES "/QtWidgets$")
      set(VELMO_WIDGETS_INCLUDE_DIR "${dir}")
    endif()
  endforeach()
endif()
set(VELMO_LAYERING_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckNoWidgetHeaders.cmake)

# Target is built only after Folder's sources passed the check.
function(velmo_forbid_widget_headers target folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_no_widgets.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DWIDGETS_INCLUDE_DIR=${VELMO_WIDGETS_INCLUDE_DIR} -DFOLDER=${folder}
            -P ${VELMO_LAYERING_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${VELMO_LAYERING_SCRIPT}
    COMMENT "Checking that ${folder} includes no widget header"
    VERBATIM)
  add_custom_target(${target}_no_widgets DEPENDS ${stamp})
  add_dependencies(${target} ${target}_no_widgets)
endfunction()
