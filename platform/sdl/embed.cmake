# cmake -DIN=file -DOUT=file.inc -P embed.cmake: the bytes of IN as a
# comma-separated list of hexadecimal numbers, for an array initialiser.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.tmp "${bytes}\n")
file(RENAME ${OUT}.tmp ${OUT})
