# The live hosts' pure parts: terminal rendering and keys, window geometry,
# window keys and screenshots.
intro_test(live_terminal_test platform_terminal)
intro_test(live_window_test platform_sdl png_io)
# The page's audio path (feed clock and queued synthesiser) and keys.
intro_test(web_feed_test platform_feed_core platform_virtual core_sound core_screen)
intro_test(web_keys_test platform_web_parts)
