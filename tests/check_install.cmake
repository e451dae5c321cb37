# Installs the build into PREFIX and checks that every file a user needs is
# where GNUInstallDirs puts it (the default data file by the name the viewer
# reads, DATA_FILE_NAME), and that the desktop entry is valid.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file bin/globeview bin/globeview-earth bin/globepack share/man/man1/globeview.1.gz
             share/man/man1/globeview-earth.1.gz share/man/man1/globepack.1.gz
             share/bash-completion/completions/globepack
             share/globeview/${DATA_FILE_NAME} share/applications/globeview.desktop
             share/icons/hicolor/48x48/apps/globeview.png
             share/metainfo/org.globeview.globeview.metainfo.xml share/mime/packages/globeview.xml)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(STRINGS ${PREFIX}/share/applications/globeview.desktop path REGEX "^Path=")
if(NOT path STREQUAL "Path=${PREFIX}/share/globeview")
  message(FATAL_ERROR "the desktop entry does not start the viewer beside its data: ${path}")
endif()
execute_process(COMMAND desktop-file-validate ${PREFIX}/share/applications/globeview.desktop
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR output MATCHES "error")
  message(FATAL_ERROR "desktop-file-validate: ${output}")
endif()
