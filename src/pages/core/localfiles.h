#pragma once
// What a page may load from the local disk. A page from a local file (the
// entry's address is a file: address) may use the files in the entry's folder
// and below; every path is resolved (symlinks, "..") before it is compared, so
// a link inside the folder that points out of it leads nowhere. Scripts read no
// local file: fetch and XMLHttpRequest of one are refused, and a local file in
// a frame is shown as a local frame (LocalFrameOf), a document of an origin of
// its own, whose text neither the page nor any other frame can read.

#include <QString>
#include <QUrl>

/// The scheme of local frames: glimmet-local://HOST/path shows the file /path,
/// HOST giving each frame an origin of its own.
inline constexpr char kLocalFrameScheme[] = "glimmet-local";

/// The address that shows the local file file as the frame named host.
QUrl LocalFrameOf(const QUrl &file, const QString &host);

/// url as a local file: a file: address as it is, a local frame's address as
/// the file it shows; an empty QUrl for any other address.
QUrl LocalFileOf(const QUrl &url);

/// The kinds of load the rules tell apart.
enum class LocalLoad {
    Page,      // the window's own page (a top-level navigation)
    Frame,     // a frame, an <object> or an <embed>: shown as a local frame
    Script,    // fetch or XMLHttpRequest
    Resource,  // anything else: images, style sheets, scripts, fonts, media
};

/// The entry's folder as the rules compare it: the folder of the entry's
/// address with every link resolved; "" when the entry is no local file or its
/// folder does not exist.
QString EntryFolder(const QUrl &entry);

/// Whether the window of entry (the address the program loaded) may load the
/// local file file as kind. The entry's own address always loads as the page;
/// any other page and every resource only when its resolved path lies inside
/// EntryFolder(entry). Script reads of local files never load, and an entry
/// that is no local file loads no local file at all.
bool PageMayLoadFile(const QUrl &file, const QUrl &entry, LocalLoad kind);
