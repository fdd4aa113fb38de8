# Refuses every include that could lead out of a layer. A layer names each of
# its headers by its path from src/ ("pages/frmwind.h") or from the system's
# folders (<QWidget>), and finds it in its include folders: the layers' views,
# which hold only the headers of the layers it may use. What could still reach
# another layer's headers is refused here, before anything is compiled:
#   ".." anywhere in the path, quoted or angled: a quoted include is first
#     searched beside the including file, in src/ itself, where
#     "../shell/frmmain.h" finds the shell's header; and no include needs it;
#   an absolute path;
#   an include whose path is a macro (or anything but "..." or <...>), which
#     this check cannot follow;
#   a link among the layer's files, which could lead anywhere.
# The directives are #include, #include_next and #import, written with # or %:
# and with spaces or comments before the name.
#   cmake -DFOLDERS="dir|dir..." [-DSTAMP=file] -P checkincludes.cmake
string(REPLACE "|" ";" folders "${FOLDERS}")
set(bad)
set(comment "/\\*([^*]|\\*+[^*/])*\\*+/")
set(directive "^[ \t]*(#|%:)[ \t]*(include_next|include|import)")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${folder}/*")
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK "${entry}")
      list(APPEND bad "${entry}: a link among the layer's files")
    endif()
  endforeach()
  file(GLOB_RECURSE files "${folder}/*.h" "${folder}/*.cpp")
  foreach(file IN LISTS files)
    if(IS_SYMLINK "${file}")
      continue()
    endif()
    # Every line that may hold a directive; a ";" in a line splits it in the
    # list, and the pieces that do not start like a directive are left out.
    file(STRINGS "${file}" lines REGEX "^[ \t]*(#|%:).*(include|import)")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "${comment}" " " line "${line}")
      if(NOT line MATCHES "${directive}([^A-Za-z0-9_]|$)")
        continue()
      endif()
      string(REGEX REPLACE "${directive}[ \t]*" "" operand "${line}")
      if(operand MATCHES "^\"([^\"]*)\"")
        set(included "${CMAKE_MATCH_1}")
        set(shown "\"${included}\"")
      elseif(operand MATCHES "^<([^>]*)>")
        set(included "${CMAKE_MATCH_1}")
        set(shown "<${included}>")
      else()
        list(APPEND bad "${file}: ${line}: names its header by a macro, which no check can follow")
        continue()
      endif()
      if(included MATCHES "(^|/)\\.\\.(/|$)")
        list(APPEND bad "${file}: #include ${shown}: \"..\" in an include path may leave the layer")
      elseif(included MATCHES "^/")
        list(APPEND bad "${file}: #include ${shown}: an absolute include path may leave the layer")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "${text}\nRefused: a layer includes its own and other layers' headers by their path "
                      "from src/ (\"pages/frmwind.h\"), and only those of the layers it may use.")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
