# Script mode: writes IN as a byte array named SYMBOL into OUT.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Namespaced symbols such as corvanta::scripts::page_api are written inside their namespaces.
string(REPLACE "::" ";" parts "${SYMBOL}")
list(POP_BACK parts name)
set(open "")
set(close "")
foreach(ns IN LISTS parts)
  string(APPEND open "namespace ${ns} {\n")
  string(APPEND close "}\n")
endforeach()
file(WRITE "${OUT}"
"#include <string_view>\n${open}namespace {\nconstexpr char data[] = {${bytes} '\\0'};\n}\nextern const std::string_view ${name};\nconst std::string_view ${name}{data, ${size}};\n${close}")
