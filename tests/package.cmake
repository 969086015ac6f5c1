# The installed form: every option of each program in its manual page and
# completion as the build wrote them, the forms they show taken by the program, and the Debian package built, unpacked and run (not for the
# sanitizer builds, whose programs are not what is packaged).
if(TARGET intro AND TARGET intro-record AND TARGET titel-convert)
  add_test(NAME options_test
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/options_test.sh ${PROJECT_BINARY_DIR}
                   titel-intro=$<TARGET_FILE:intro> titel-intro-record=$<TARGET_FILE:intro-record>
                   titel-convert=$<TARGET_FILE:titel-convert>)
  set_tests_properties(options_test PROPERTIES LABELS core)

  find_program(DPKG_DEB dpkg-deb)
  if(DPKG_DEB AND TARGET golden_test AND NOT INTRO_SANITIZE AND NOT INTRO_TSAN)
    add_test(NAME package_test
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/package_test.sh ${CMAKE_CPACK_COMMAND}
                     ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION}
                     $<TARGET_FILE:golden_test>)
    set_tests_properties(package_test PROPERTIES LABELS package TIMEOUT 300)
  endif()
endif()
