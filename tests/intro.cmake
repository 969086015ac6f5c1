intro_test(stars_test intro_core core_program platform_virtual png_io)
intro_test(run_test intro_core core_program platform_virtual png_io)
intro_test(steps_test intro_core core_program platform_virtual)
# The whole intro through the live feed with a fake audio device, against
# the golden WAV (gzip).
find_package(ZLIB REQUIRED)
intro_test(live_run_test intro_core core_program platform_feed platform_virtual png_io ZLIB::ZLIB)
