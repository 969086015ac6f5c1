# cmake -DSCDOC=scdoc -DIN=page.N.scd -DOUT=page.N.gz -P man_page.cmake
# Renders one manual page and compresses it; OUT appears whole or not at all.
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${SCDOC} INPUT_FILE ${IN} OUTPUT_FILE ${OUT}.roff RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT}.roff)
  message(FATAL_ERROR "scdoc failed on ${IN}")
endif()
# -n: no name or time stamp, so the page is the same in every build.
execute_process(COMMAND gzip -9n -c ${OUT}.roff OUTPUT_FILE ${OUT}.tmp RESULT_VARIABLE status)
file(REMOVE ${OUT}.roff)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT}.tmp)
  message(FATAL_ERROR "gzip failed on ${OUT}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
