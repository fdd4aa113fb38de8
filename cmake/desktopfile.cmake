# Writes the desktop file at install time, naming the program and the icon by
# their installed paths, so that it also works for a portable folder that is
# not on the search paths of the desktop.
set(prefix "${CMAKE_INSTALL_PREFIX}")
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
Categories=Network;Utility;
")
message(STATUS "Installing: ${applications}/glimmet.desktop")
