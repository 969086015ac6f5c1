# The text service: text on the screen, the starting display's console, code
# page 437, the keyboard queue and the image blit.
intro_test(text_output_test core_text)
intro_test(text_console_test core_text)
intro_test(text_cp437_test core_text)
intro_test(text_keyboard_test core_text core_services)
intro_test(text_image_test core_text)
