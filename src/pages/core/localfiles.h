#pragma once
// What a page may load from the local disk. A page from a local file (the
// entry's address is a file: address) may use the files in the entry's folder
// and below; every path is resolved (symlinks, "..") before it is compared, so
// a link inside the folder that points out of it leads nowhere. Scripts read no
// local file at all: fetch and XMLHttpRequest of one are refused, and no local
// file is shown in a frame, where the page's scripts could read its text.

#include <QString>

class QUrl;

/// The kinds of load the rules tell apart.
enum class LocalLoad {
    Page,      // the window's own page (a top-level navigation)
    Frame,     // a frame, an <object> or an <embed>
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
/// EntryFolder(entry). Frames and script reads of local files never load, and
/// an entry that is no local file loads no local file at all.
bool PageMayLoadFile(const QUrl &file, const QUrl &entry, LocalLoad kind);
