# Sound and timing: the voice, the note player and waits on the virtual clock,
# the virtual host itself, the synthesiser, and the live clock's audio path.
intro_test(sound_test core_sound platform_virtual)
intro_test(virtual_host_test core_sound platform_virtual)
