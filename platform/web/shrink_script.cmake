# Copies a script of the page without its comment lines and indentation:
# cmake -DIN=file.js -DOUT=file.js -P shrink_script.cmake
file(READ ${IN} text)
string(REGEX REPLACE "\n[ \t]*//[^\n]*" "" text "${text}")
string(REGEX REPLACE "\n[ \t]+" "\n" text "${text}")
file(WRITE ${OUT} "${text}")
