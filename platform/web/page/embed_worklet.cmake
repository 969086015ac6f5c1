# cmake -DRENDERER=voice_renderer.js -DWORKLET=voice_worklet.js -DOUT=file -P embed_worklet.cmake
# The worklet's module as one JavaScript string: the page hands it to
# audioWorklet.addModule as a blob, so the page stays three files.
file(READ ${RENDERER} renderer)
file(READ ${WORKLET} worklet)
set(source "${renderer}\n${worklet}")
string(REPLACE "\\" "\\\\" source "${source}")
string(REPLACE "\"" "\\\"" source "${source}")
string(REPLACE "\n" "\\n" source "${source}")
file(WRITE ${OUT}.tmp "// Made from voice_renderer.js and voice_worklet.js by embed_worklet.cmake.\n")
file(APPEND ${OUT}.tmp "var kVoiceWorkletSource = \"${source}\";\n")
file(RENAME ${OUT}.tmp ${OUT})
