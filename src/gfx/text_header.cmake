# text_header.cmake -- writes a text file into a C++ header as one string constant, so that a
# program text kept in its own file is carried by the program:
#   cmake -DIN=<text file> -DOUT=<header> -DNAME=<constant> -P text_header.cmake
file(READ ${IN} text)
string(FIND "${text}" ")mivo_text\"" bad)
if(NOT bad EQUAL -1)
    message(FATAL_ERROR "${IN} holds the string's closing delimiter")
endif()
file(WRITE ${OUT} "// Made at build time from ${IN}.\n#pragma once\nstatic const char ${NAME}[] = R\"mivo_text(${text})mivo_text\";\n")
