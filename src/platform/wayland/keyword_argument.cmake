# Renames an argument that the client header of a protocol names after a C++ keyword: the header
# is C, and wlr-layer-shell's get_layer_surface has an argument called `namespace`.
#
#   cmake -DHEADER=path -DKEYWORD=namespace -P keyword_argument.cmake
#
# Rewrites the header in place: `const char *namespace` and the uses of that argument take the
# name `KEYWORD_`; the comments keep the word.

file(READ ${HEADER} text)
string(REPLACE "const char *${KEYWORD})" "const char *${KEYWORD}_)" text "${text}")
string(REPLACE ", ${KEYWORD});" ", ${KEYWORD}_);" text "${text}")
file(WRITE ${HEADER} "${text}")
