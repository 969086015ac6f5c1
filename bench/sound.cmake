# The audio path: rendering cost and the latency from the queue to the output.
intro_bench(sound_bench core_sound platform_live)
