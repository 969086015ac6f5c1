# Sound and timing: the voice, the note player and waits on the virtual clock,
# the virtual host itself, the synthesiser.
intro_test(sound_test services_sound services platform_virtual)
intro_test(virtual_host_test services_sound platform_virtual)
intro_test(sound_synth_test services_sound io)
# The live feed on real threads with a fake audio device (the _live_test
# suffix labels it `audio` for the ThreadSanitizer run).
intro_test(feed_live_test services_sound services_screen platform_feed platform_virtual)
# The rendered sound of a whole run with the default title picture.
intro_test(sound_sweep_test portable_core services_program platform_virtual)
# What the listener hears: the loudspeaker's voicing, the volume, the mute.
intro_test(sound_output_test services_sound)
# What a listener hears of a few calls, read back from the rendered samples.
intro_test(sound_heard_test services_sound services platform_virtual)
