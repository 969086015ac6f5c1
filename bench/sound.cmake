# The audio path: the feed's cost on the scene thread and in the callback.
intro_bench(sound_bench services_sound platform_feed)
