# Writes, at install time, the files that carry the version and its date: the
# software centres' metainfo and the manual pages (uncompressed; the package
# compresses them). The version is the project's; the date is that of the
# commit built ($SOURCE_DATE_EPOCH when set, the day of the install when the
# sources are no git checkout). Set by the install rules: GLIMMET_SOURCE_DIR,
# GLIMMET_VERSION, GLIMMET_DATADIR, GLIMMET_MANDIR and GLIMMET_LIBDIR.
cmake_policy(VERSION 3.21)
set(GLIMMET_RELEASE_DATE "")
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(git git)
  if(git)
    execute_process(COMMAND "${git}" -C "${GLIMMET_SOURCE_DIR}" log -1 --format=%cd --date=format-local:%Y-%m-%d
                    OUTPUT_VARIABLE GLIMMET_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT GLIMMET_RELEASE_DATE MATCHES "^[0-9]+-[0-9]+-[0-9]+$")
      set(GLIMMET_RELEASE_DATE "")
    endif()
  endif()
endif()
if(NOT GLIMMET_RELEASE_DATE)
  string(TIMESTAMP GLIMMET_RELEASE_DATE "%Y-%m-%d" UTC)  # honours SOURCE_DATE_EPOCH
endif()

set(prefix "${CMAKE_INSTALL_PREFIX}")
set(GLIMMET_LIBDIR_FULL "${prefix}/${GLIMMET_LIBDIR}")
set(root "$ENV{DESTDIR}${prefix}")

set(metainfo "${root}/${GLIMMET_DATADIR}/metainfo/org.example.glimmet.metainfo.xml")
configure_file("${GLIMMET_SOURCE_DIR}/packaging/glimmet.metainfo.xml.in" "${metainfo}" @ONLY)
message(STATUS "Installing: ${metainfo}")
foreach(page glimmet glimmet-ini)
  set(man "${root}/${GLIMMET_MANDIR}/man1/${page}.1")
  configure_file("${GLIMMET_SOURCE_DIR}/docs/man/${page}.1.in" "${man}" @ONLY)
  message(STATUS "Installing: ${man}")
endforeach()
