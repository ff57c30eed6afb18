# The Windows builds of the test programs, run under Wine by ctest (the
# emulator scripts/windows/wine-run.sh), each with the DLLs it loads copied
# beside it as the packages have them.
get_target_property(PackMonQtCore Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(PackMonWinBin "${PackMonQtCore}" DIRECTORY)

function(packmon_windows_tests Name Library)
  add_executable(${Name} ${ARGN} QtTestMain.cpp EventLoopSupport.h TestSupport.h)
  target_link_libraries(${Name} PRIVATE ${Library} GTest::gtest)
  target_compile_definitions(${Name} PRIVATE PACKMON_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_custom_command(TARGET ${Name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} "-DFOLDERS=${PackMonWinBin}" "-DFILES=$<TARGET_FILE:${Name}>"
            -DDESTINATION=$<TARGET_FILE_DIR:${Name}> -P ${PROJECT_SOURCE_DIR}/packaging/windows/DeployDlls.cmake)
  gtest_discover_tests(${Name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endfunction()

packmon_windows_tests(packmon_acquisition_tests packmon_acquisition
  FieldConversionTest.cpp
  RxedBufferTest.cpp
  RecordParserTest.cpp
  RepeatedMessageFilterTest.cpp
  CommsThreadTest.cpp)
packmon_windows_tests(packmon_files_tests packmon_files
  CsvExportTest.cpp
  GraphFileTest.cpp
  NumberFormatTest.cpp
  ProfileFileTest.cpp)
packmon_windows_tests(packmon_core_tests packmon_core
  CoreTest.cpp
  Win32SystemTest.cpp)
packmon_windows_tests(packmon_web_tests packmon_web
  WebTest.cpp)
