#pragma once
// What a page may load from the local disk. A page from a local file (the
// entry's address is a file: address) may use the files in the entry's folder
// and below; every path is resolved (symlinks, "..") before it is compared, so
// a link inside the folder that points out of it leads nowhere. Scripts read no
// local file: fetch and XMLHttpRequest of one are refused.
//
// Local files are shown through local addresses, glimmet-local://HOST/path,
// whose host names the origin the file is shown in:
//   - a page of the entry's folder (the entry's own and every page it goes on
//     to there) is shown in the origin of that folder, LocalPageHost, so each
//     folder's pages keep their storage (localStorage, IndexedDB) to
//     themselves (file: pages would all share one origin);
//   - a file in a frame, an <object> or an <embed> is shown in an origin of its
//     own, LocalFrameHost, whose text neither the page nor any other frame can
//     read.
// Both hosts are hashes of the folder's resolved path (and the frame's file),
// the same at every start and different for different folders.
//
// The file checked is the file served: an address's path is decoded once (a
// "/" encoded inside one of its parts makes no path), its links are resolved,
// the result is compared with the folder, and that resolved file itself is what
// is opened, part by part, none of them a link (OpenFileInFolder), so a link
// changed in between cannot hand over another file.

#include <QFile>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

/// The scheme of local addresses: glimmet-local://HOST/path shows the file
/// /path in the origin HOST stands for.
inline constexpr char kLocalScheme[] = "glimmet-local";

/// Whether url is a local address: a file: address or a glimmet-local: one.
bool IsLocalAddress(const QUrl &url);

/// The path of the local file that the local address url names, each part of
/// its path decoded once; "" for any other address, for a file: address with a
/// host of its own, and for a path with an encoded "/" or NUL in one of its
/// parts ("L%2F..%2Fx" names no file). Links and ".." are left in: they are
/// resolved on the disk, where the file is opened.
QString LocalPathOf(const QUrl &url);

/// The kinds of load the rules tell apart.
enum class LocalLoad {
    Page,      // the window's own page (a top-level navigation)
    Frame,     // a frame, an <object> or an <embed>: shown in an origin of its own
    Script,    // fetch or XMLHttpRequest
    Resource,  // anything else: images, style sheets, scripts, fonts, media
};

/// The entry's folder as the rules compare it: the folder of the entry's
/// address with every link resolved; "" when the entry is no local file or its
/// folder does not exist.
QString EntryFolder(const QUrl &entry);

/// path with every link and ".." resolved on the disk, when that lies inside
/// folder (a resolved folder path, as EntryFolder gives) or is folder itself;
/// "" otherwise, and for a path that does not exist.
QString ResolveInFolder(const QString &path, const QString &folder);

/// Whether the window of entry (the address the program loaded) may load the
/// local address file as kind. The entry's own address always loads as the
/// page; any other page and every resource only when its resolved path lies
/// inside EntryFolder(entry). Script reads of local files never load, and an
/// entry that is no local file loads no local file at all.
bool PageMayLoadFile(const QUrl &file, const QUrl &entry, LocalLoad kind);

/// The host of the origin that the pages of folder are shown in.
QString LocalPageHost(const QString &folder);

/// The host of the origin that the resolved file file is shown in, as a frame
/// of a page of folder.
QString LocalFrameHost(const QString &folder, const QString &file);

/// The local address that shows file (a file: or local address) under host,
/// its path, query and fragment as file gives them.
QUrl LocalAddress(const QUrl &file, const QString &host);

/// A local file opened for reading, and its resolved path; no file when it
/// could not or may not be opened.
struct OpenedFile
{
    std::unique_ptr<QFile> file;
    QString path;
};

/// Opens the file path names when its resolved path (ResolveInFolder) lies
/// inside folder and is a regular file. The resolved path is the one opened,
/// from the root down with no part of it a link, so a link changed after the
/// check makes the open fail instead of opening where the link now points.
/// betweenCheckAndOpen, when given, runs after the check (for the tests).
OpenedFile OpenFileInFolder(const QString &path, const QString &folder,
                            const std::function<void()> &betweenCheckAndOpen = {});

/// Makes host known as a local origin of folder; ownFile, when given, is the
/// address of an entry whose page the origin shows: that file opens under host
/// as the entry names it, even when it is a link out of the folder.
void RememberLocalHost(const QString &host, const QString &folder, const QString &ownFile = QString());

/// Opens the file the local address url shows, for its host as remembered:
/// an entry's own file as it is named, any other one by OpenFileInFolder in the
/// host's folder. A host not remembered opens nothing.
OpenedFile OpenLocalAddress(const QUrl &url);
