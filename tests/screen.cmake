intro_test(screen_test core_screen)
intro_test(screen_shapes_test core_screen)
intro_test(screen_fill_test core_screen)
intro_test(numbers_test core_failure)
