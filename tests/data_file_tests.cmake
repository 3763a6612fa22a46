# The simulated core's data files and replay files, without a VM, so that a
# test may lower the process's own limits (descriptors, file size); built in
# every Linux build and on its own in the ThreadSanitizer build.
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
add_executable(data_file_tests ${PROJECT_SOURCE_DIR}/tests/test_data_files.cpp
    ${PROJECT_SOURCE_DIR}/tests/own_tmp.cpp
    ${PROJECT_SOURCE_DIR}/tests/test_event_lines.cpp ${PROJECT_SOURCE_DIR}/tests/test_data_store.cpp
    ${PROJECT_SOURCE_DIR}/simcore/script/replay.cpp ${PROJECT_SOURCE_DIR}/simcore/files/bounded_file.cpp
    # A store of the test's own, whose data files a test reaches directly.
    ${PROJECT_SOURCE_DIR}/simcore/files/data_file.cpp ${PROJECT_SOURCE_DIR}/simcore/files/store_space.cpp)
target_link_libraries(data_file_tests PRIVATE GTest::gtest GTest::gtest_main vistrel_core64
    Threads::Threads)
vlw7_warnings(data_file_tests)
add_test(NAME data_file_tests COMMAND data_file_tests)
set_tests_properties(data_file_tests PROPERTIES TIMEOUT 300)

# Pointer gaze against the tests' own misbehaving X servers, without a VM,
# so that the ThreadSanitizer build runs it too.
add_executable(pointer_tests ${PROJECT_SOURCE_DIR}/tests/test_pointer_x.cpp
    ${PROJECT_SOURCE_DIR}/tests/own_tmp.cpp
    ${PROJECT_SOURCE_DIR}/tests/fake_x.cpp)
target_include_directories(pointer_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(pointer_tests PRIVATE GTest::gtest GTest::gtest_main vistrel_core64
    Threads::Threads)
vlw7_warnings(pointer_tests)
add_test(NAME pointer_tests COMMAND pointer_tests)
set_tests_properties(pointer_tests PROPERTIES TIMEOUT 300)

# Tracker setup without a VM: its pace, keys, validation and hosts that
# misbehave, so that the ThreadSanitizer build runs it too.
add_executable(setup_tests ${PROJECT_SOURCE_DIR}/tests/test_setup.cpp
    ${PROJECT_SOURCE_DIR}/tests/test_setup_pointer.cpp ${PROJECT_SOURCE_DIR}/tests/own_tmp.cpp
    ${PROJECT_SOURCE_DIR}/tests/fake_x.cpp)
target_include_directories(setup_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(setup_tests PRIVATE GTest::gtest GTest::gtest_main vistrel_core64
    Threads::Threads)
vlw7_warnings(setup_tests)
add_test(NAME setup_tests COMMAND setup_tests)
set_tests_properties(setup_tests PROPERTIES TIMEOUT 600)
