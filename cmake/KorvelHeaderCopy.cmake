# Copies one library header into the public include tree, where it is
# included as <korvel/FOLDER/NAME.h>. The library's sources include each
# other's headers by their folder ("grid/TMap.h"); in the copy those includes
# become "korvel/grid/TMap.h", so that a consumer needs no include path but
# the tree's root.
#
#   cmake -DINPUT=<header> -DOUTPUT=<copy> -DFOLDERS=grid|files|... -P KorvelHeaderCopy.cmake
file(READ "${INPUT}" text)
string(REGEX REPLACE "(#[ \t]*include[ \t]+\")((${FOLDERS})/)" "\\1korvel/\\2" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
