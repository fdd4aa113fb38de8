# Writes the desktop file at install time, for a system-wide installation only:
# a prefix under /usr or /opt, where the desktop's menus look (through
# XDG_DATA_DIRS) and where the program stays. A portable folder, which may be
# moved or copied as a whole, gets none, as a desktop file would point at the
# old place once it moved. GLIMMET_DESKTOP_FILE=1 (or 0) in the environment of
# "cmake --install" overrides the rule.
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(DEFINED ENV{GLIMMET_DESKTOP_FILE})
  set(write_desktop_file "$ENV{GLIMMET_DESKTOP_FILE}")
elseif(prefix MATCHES "^/(usr|opt)(/|$)")
  set(write_desktop_file ON)
else()
  set(write_desktop_file OFF)
endif()
if(NOT write_desktop_file)
  message(STATUS "No desktop file for the folder ${prefix} (not a system-wide installation)")
  return()
endif()

set(applications "$ENV{DESTDIR}${prefix}/${GLIMMET_DATADIR}/applications")
file(MAKE_DIRECTORY "${applications}")
file(WRITE "${applications}/glimmet.desktop"
"[Desktop Entry]
Type=Application
Name=Glimmet
GenericName=Web page monitor
GenericName[ja]=Webページ表示
Comment=Shows registered web pages in small windows and reloads them
Comment[ja]=登録したWebページを小さなウィンドウに表示し、定期的に更新します
Exec=${prefix}/${GLIMMET_BINDIR}/glimmet
Icon=${prefix}/${GLIMMET_DATADIR}/icons/hicolor/32x32/apps/glimmet.png
Terminal=false
Categories=Network;
")
message(STATUS "Installing: ${applications}/glimmet.desktop")
