# The cost of showing one frame: in the window (render_rgba + texture
# update + copy) and in the terminal (render_rgba + cells + escape bytes).
intro_bench(present_bench platform_sdl platform_look platform_view platform_terminal core_screen intro_core core_program
            platform_virtual)
