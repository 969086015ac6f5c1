intro_test(stars_test portable_core services_program platform_virtual io)
intro_test(run_test portable_core services_program platform_virtual io)
intro_test(steps_test portable_core services_program platform_virtual)
# The whole intro through the live feed with a fake audio device, against
# the golden WAV (gzip).
find_package(ZLIB REQUIRED)
intro_test(live_run_test portable_core services_program platform_feed platform_virtual io ZLIB::ZLIB)
