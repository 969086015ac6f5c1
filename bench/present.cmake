# The cost of showing one frame: in the window (render_rgba + texture
# update + copy) and in the terminal (render_rgba + cells + escape bytes).
intro_bench(present_bench platform_sdl platform_look platform platform_terminal services_screen
            portable_core services_program platform_virtual)
