# cmake -DSOURCE=file -DTARGET=file -P crlf-copy.cmake: copies a text file with CR LF line ends,
# as Windows's own tools expect them.
file(READ ${SOURCE} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TARGET} "${text}")
