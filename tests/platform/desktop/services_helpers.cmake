# Helper programs for the tests of the desktop plug-in services, and what those tests need to
# find them. Included at the end of tests/platform/CMakeLists.txt, after the test targets exist.
if(NOT TILORA_DESKTOP)
  return()
endif()

# The backend's pkg-config target is scoped to its own folder; the test binaries of this folder
# need one of the same name when the backend did not make it visible here.
if(NOT TARGET PkgConfig::DESKTOP)
  pkg_check_modules(DESKTOP REQUIRED IMPORTED_TARGET
    gtk+-3.0 webkit2gtk-4.1 gio-unix-2.0 x11 xext xrandr xcomposite xfixes
    dbusmenu-glib-0.4 tesseract lept)
endif()

# A copy of the program reduced to its single-instance claim: the test starts several.
add_executable(single_instance_probe ${CMAKE_CURRENT_LIST_DIR}/single_instance_probe.cpp)
target_compile_options(single_instance_probe PRIVATE ${TILORA_WARNINGS})
target_link_libraries(single_instance_probe PRIVATE tilora_desktop PkgConfig::DESKTOP)

if(TARGET desktop_single_instance_test)
  add_dependencies(desktop_single_instance_test single_instance_probe)
  target_compile_definitions(desktop_single_instance_test PRIVATE
    SINGLE_INSTANCE_PROBE="$<TARGET_FILE:single_instance_probe>")
endif()
