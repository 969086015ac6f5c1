# Sound and timing: the voice, the note player and waits on the virtual clock,
# the virtual host itself, the synthesiser, and the live clock's audio path.
intro_test(sound_test core_sound platform_virtual)
intro_test(virtual_host_test core_sound platform_virtual)
intro_test(sound_synth_test core_sound wav_io)
# The live path on real threads: labelled for the ThreadSanitizer run.
add_executable(sound_live_test ${CMAKE_CURRENT_LIST_DIR}/sound_live_test.cpp)
target_link_libraries(sound_live_test PRIVATE core_sound platform_live GTest::gtest
                                              GTest::gtest_main)
gtest_discover_tests(sound_live_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS audio)
