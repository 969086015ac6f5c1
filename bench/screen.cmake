intro_bench(screen_bench core_screen)
