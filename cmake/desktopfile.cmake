# Writes the desktop file at install time, where the desktop's menus read it:
# - a system-wide installation (a prefix under /usr or /opt): in
#   PREFIX/share/applications, the folder XDG_DATA_DIRS names for /usr and
#   /usr/local (for /opt, copy it to /usr/share/applications);
# - an installation of the user's own (the prefix ~/.local, or any folder
#   under it): in the user's applications folder, ~/.local/share/applications
#   ($XDG_DATA_HOME/applications when that is set), the one the menus read for
#   the user whatever the prefix.
# A portable folder, which may be moved or copied as a whole, gets none, as a
# desktop file would point at the old place once it moved.
# GLIMMET_DESKTOP_FILE=1 (or 0) in the environment of "cmake --install"
# writes one in PREFIX/share/applications (or none) whatever the prefix.
# DESTDIR, for a package's staging folder, goes before every path written.
#
# The icon is named (Icon=glimmet) where the icon theme finds it, in the icons
# of /usr/share, /usr/local/share or the user's data folder; elsewhere the
# desktop file gives the scalable icon's path.
cmake_policy(VERSION 3.21)
cmake_path(SET prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/$" "\\1" prefix "${prefix}")

set(data_home "")
set(home "$ENV{HOME}")
if(home MATCHES "^/." AND NOT home STREQUAL "/")
  cmake_path(SET home NORMALIZE "${home}")
  string(REGEX REPLACE "/$" "" home "${home}")
  set(data_home "${home}/.local/share")
  if("$ENV{XDG_DATA_HOME}" MATCHES "^/")
    cmake_path(SET data_home NORMALIZE "$ENV{XDG_DATA_HOME}")
    string(REGEX REPLACE "(.)/$" "\\1" data_home "${data_home}")
  endif()
endif()

set(users_own OFF)
if(data_home)
  string(LENGTH "${home}/.local/" length)
  string(SUBSTRING "${prefix}/" 0 ${length} start)
  if(start STREQUAL "${home}/.local/")
    set(users_own ON)
  endif()
endif()

if(DEFINED ENV{GLIMMET_DESKTOP_FILE})
  set(write_desktop_file "$ENV{GLIMMET_DESKTOP_FILE}")
  set(applications "${prefix}/${GLIMMET_DATADIR}/applications")
elseif(users_own)
  set(write_desktop_file ON)
  set(applications "${data_home}/applications")
elseif(prefix MATCHES "^/(usr|opt)(/|$)")
  set(write_desktop_file ON)
  set(applications "${prefix}/${GLIMMET_DATADIR}/applications")
else()
  set(write_desktop_file OFF)
endif()
if(NOT write_desktop_file)
  message(STATUS "No desktop file for the folder ${prefix} (a portable folder)")
  return()
endif()

set(icons "${prefix}/${GLIMMET_DATADIR}/icons")
set(themed_icons /usr/share/icons /usr/local/share/icons)
if(data_home)
  list(APPEND themed_icons "${data_home}/icons")
endif()
if(icons IN_LIST themed_icons)
  set(icon glimmet)
else()
  set(icon "${icons}/hicolor/scalable/apps/glimmet.svg")
endif()

set(applications "$ENV{DESTDIR}${applications}")
file(MAKE_DIRECTORY "${applications}")
file(WRITE "${applications}/glimmet.desktop"
"[Desktop Entry]
Type=Application
Name=Glimmet
GenericName=Web page monitor
GenericName[ja]=Webページ表示
Comment=Shows registered web pages in small windows and reloads them
Comment[ja]=登録したWebページを小さなウィンドウに表示し、定期的に更新します
Keywords=web;page;monitor;reload;
Keywords[ja]=Web;ページ;表示;更新;
Exec=${prefix}/${GLIMMET_BINDIR}/glimmet
Icon=${icon}
Terminal=false
Categories=Network;
")
message(STATUS "Installing: ${applications}/glimmet.desktop")
