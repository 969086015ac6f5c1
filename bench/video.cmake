# The recorder's video export beside the plain ffmpeg run it must not be
# slower than (needs the ffmpeg program).
if(TARGET intro-record)
  intro_bench(video_bench)
  add_dependencies(video_bench intro-record)
  target_compile_definitions(video_bench PRIVATE INTRO_RECORD="$<TARGET_FILE:intro-record>")
endif()
