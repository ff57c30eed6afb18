# The Windows programs: a version resource and the icon in each, and an
# install tree that is the portable zip's contents and the installer's
# payload: the four programs beside every DLL they load and nothing else.

set(PACKMON_WINDOWS_PROGRAMS
  "PackMon|PackMon - battery-pack cell-voltage logger"
  "packmon-log|PackMon logger without a window"
  "packmon-convert|PackMon capture converter"
  "packmon-report|PackMon session report")

foreach(Program IN LISTS PACKMON_WINDOWS_PROGRAMS)
  string(REPLACE "|" ";" Parts "${Program}")
  list(GET Parts 0 PACKMON_RC_NAME)
  list(GET Parts 1 PACKMON_RC_DESCRIPTION)
  set(PACKMON_RC_ICON "${PROJECT_SOURCE_DIR}/packaging/windows/packmon.ico")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/VersionResource.rc.in
                 ${CMAKE_BINARY_DIR}/resources/${PACKMON_RC_NAME}.rc @ONLY)
  target_sources(${PACKMON_RC_NAME} PRIVATE ${CMAKE_BINARY_DIR}/resources/${PACKMON_RC_NAME}.rc)
endforeach()

# Everything sits beside the programs, as an unzipped copy keeps it; the
# installer lays the same tree under Program Files.
install(TARGETS PackMon packmon-log packmon-convert packmon-report RUNTIME DESTINATION .)
install(FILES LICENSE examples/Sample.PackMonComms DESTINATION .)

# Qt finds its plugins in folders beside the program.
get_target_property(PACKMON_QT_CORE_DLL Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(PACKMON_WIN_BIN "${PACKMON_QT_CORE_DLL}" DIRECTORY)
get_filename_component(PACKMON_WIN_PREFIX_DIR "${PACKMON_WIN_BIN}" DIRECTORY)
install(FILES ${PACKMON_WIN_PREFIX_DIR}/plugins/platforms/qwindows.dll DESTINATION platforms)
install(FILES ${PACKMON_WIN_PREFIX_DIR}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles)

# The DLLs the programs and the plugins import, found by reading their
# import tables, from the prefix's bin folders; the system's own stay out.
set(PACKMON_DLL_FOLDERS "${PACKMON_WIN_BIN}")
foreach(Extra IN LISTS MINGW_EXTRA_PREFIXES)
  list(APPEND PACKMON_DLL_FOLDERS "${Extra}/bin")
endforeach()
install(CODE "
  execute_process(COMMAND \${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} \"-DFOLDERS=${PACKMON_DLL_FOLDERS}\"
    \"-DFILES=$<TARGET_FILE:PackMon>;$<TARGET_FILE:packmon-log>;$<TARGET_FILE:packmon-convert>;$<TARGET_FILE:packmon-report>;${PACKMON_WIN_PREFIX_DIR}/plugins/platforms/qwindows.dll;${PACKMON_WIN_PREFIX_DIR}/plugins/styles/qwindowsvistastyle.dll\"
    \"-DDESTINATION=\${CMAKE_INSTALL_PREFIX}\" -P ${PROJECT_SOURCE_DIR}/packaging/windows/DeployDlls.cmake
    COMMAND_ERROR_IS_FATAL ANY)
")
