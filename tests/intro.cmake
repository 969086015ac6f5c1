intro_test(stars_test intro_core core_program platform_virtual)
intro_test(run_test intro_core core_program platform_virtual png_io)
# The whole intro through the live feed with a fake audio device.
intro_test(live_run_test intro_core core_program platform_feed platform_virtual)
