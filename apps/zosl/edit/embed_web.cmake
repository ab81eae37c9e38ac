# Writes OUTPUT, a C++ file holding the bytes of FILES (separated by "|") as
# the editor's web assets.
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
set(table "")
set(index 0)
foreach(file ${FILES})
    get_filename_component(name ${file} NAME)
    get_filename_component(ext ${file} EXT)
    if(ext STREQUAL ".html")
        set(type "text/html; charset=utf-8")
    elseif(ext STREQUAL ".js")
        set(type "text/javascript; charset=utf-8")
    elseif(ext STREQUAL ".css")
        set(type "text/css; charset=utf-8")
    else()
        set(type "application/octet-stream")
    endif()
    file(READ ${file} hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND body "const char asset${index}[] = {${bytes} 0};\n")
    string(APPEND table "    {\"/${name}\", \"${type}\", {asset${index}, ${size}}},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT} "// Generated from apps/zosl/edit/web by embed_web.cmake.
#include \"apps/zosl/edit/web_assets.h\"

namespace zosl::edit {

namespace {
${body}
const WebAsset assets[] = {
${table}};
} // namespace

const WebAsset* findWebAsset(std::string_view path) {
    for (const WebAsset& a : assets)
        if (a.path == path)
            return &a;
    return nullptr;
}

} // namespace zosl::edit
")
