# The golden outputs (tests/golden/): the recorder's default run is made once
# per ctest run by the test golden_record, and the tests of golden_test
# compare it with them.  golden_digest also writes them (scripts/regen-golden).
if(TARGET intro-record)
  find_package(ZLIB REQUIRED)  # the golden WAV is kept gzip-compressed
  add_executable(golden_digest golden_digest.cpp)
  target_link_libraries(golden_digest PRIVATE io ZLIB::ZLIB)
  target_include_directories(golden_digest PRIVATE ${PROJECT_SOURCE_DIR})

  set(golden_run ${CMAKE_CURRENT_BINARY_DIR}/golden-run)
  add_test(NAME golden_record
           COMMAND golden_digest record $<TARGET_FILE:intro-record>
                   ${PROJECT_SOURCE_DIR}/assets/Titel.dat ${golden_run})
  set_tests_properties(golden_record PROPERTIES FIXTURES_SETUP golden_run LABELS core)

  add_executable(golden_test golden_test.cpp)
  target_link_libraries(golden_test PRIVATE io ZLIB::ZLIB GTest::gtest GTest::gtest_main)
  target_include_directories(golden_test PRIVATE ${PROJECT_SOURCE_DIR})
  add_dependencies(golden_test intro-record golden_digest)
  target_compile_definitions(golden_test PRIVATE
                             PROJECT_DIR="${PROJECT_SOURCE_DIR}"
                             GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden"
                             GOLDEN_RUN_DIR="${golden_run}"
                             INTRO_RECORD="$<TARGET_FILE:intro-record>")
  # The digests of 1027 frames take seconds unoptimised (the sanitizer
  # builds); the recorder under test keeps the build's own options.
  target_compile_options(golden_digest PRIVATE -O2)
  target_compile_options(golden_test PRIVATE -O2)
  gtest_discover_tests(golden_test DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS core FIXTURES_REQUIRED golden_run)
endif()
