#pragma once
// The byte-level profile (INI) engine under IniGet/IniPut/IniSections.
//
// A file is parsed once into an index (case-folded section name -> its lines,
// key lookup inside a section) and kept in a cache that every call revalidates
// with one read() of the process's inotify queue (pathguard.h), or a stat()
// where the path cannot be watched. A write changes only the lines it has to and keeps every
// other byte of the file; it runs under a lock (the file ".NAME.lock" beside
// it), re-reads the file, and replaces it atomically through a temporary file in
// the same folder (or rewrites it in place when the folder refuses new files but
// the file itself is writable; readers then wait for the rewrite to end).
//
// The engine is split into profileparse (lines and sections), profileedit (what
// a write changes), profilefile (locks and replacing a file) and this file's
// implementation, profile.cpp (the cache and the calls below).
//
// Files that start with a UTF-8 or UTF-16 byte-order mark are Unicode text and
// are handled in UTF-8 inside the engine; every other file is text in the code
// page, handled as its own bytes. Callers therefore hand in each name and value
// in both forms (ProfileText) and get results back with the form they are in.

#include "settings/core/writefailure.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <bitset>
#include <optional>
#include <utility>

/// How the text of a file is stored.
enum class ProfileEncoding { CodePage, Utf8, Utf16LE, Utf16BE };

/// A name or value as handed to the engine: its bytes in the code page (used for
/// files without a byte-order mark) and in UTF-8 (used for files with one).
struct ProfileText
{
    QByteArray codePage;
    QByteArray utf8;

    /// The same bytes for both kinds of file (ASCII text, or tests of raw bytes).
    static ProfileText bytes(const QByteArray &b) { return {b, b}; }
};

/// The lead bytes of the code page's double-byte characters. The byte after a
/// lead byte belongs to the same character, so it is never taken for a bracket or
/// an ASCII letter (Shift-JIS trail bytes include 0x5D ']' and the letters).
using ProfileLeadBytes = std::bitset<256>;

/// A value read from a file, in the form of the file's text.
struct ProfileValue
{
    QByteArray bytes;
    ProfileEncoding encoding = ProfileEncoding::CodePage;
    bool found = false;  // false: bytes is the (cleaned) default
};

/// Section names read from a file, in file order, in the form of the file's text.
struct ProfileNames
{
    QList<QByteArray> names;
    ProfileEncoding encoding = ProfileEncoding::CodePage;
};

/// The value of key in the first section named section, or the default (with its
/// trailing blanks and one pair of enclosing quotes removed) when the file, the
/// section or the key is absent. The section named "" is the first "[]" header,
/// or in a file without one the lines above the first header; reads, writes and
/// removals all take it so. A new section "" is never written: a key for "" in a
/// file with neither is refused as NameNotStorable.
ProfileValue ProfileGet(const QString &path, const ProfileText &section, const ProfileText &key,
                        const ProfileText &def, const ProfileLeadBytes &lead = {});

/// Receives a value found by ProfileGetFolded: its bytes (valid during the call
/// only) in the form of the file's text.
using ProfileValueTaker = void (*)(void *context, const char *bytes, qsizetype size,
                                   ProfileEncoding encoding);

/// ProfileGet for a section and a key of ASCII characters, handed in trimmed and
/// with their letters in lower case (the same bytes in every form of text): the
/// value found is handed to take, without a copy. Returns false when there is no
/// such key; encoding then gets the form of the file's text (for its default).
bool ProfileGetFolded(const QString &path, QByteArrayView section, QByteArrayView key,
                      const ProfileLeadBytes &lead, ProfileValueTaker take, void *context,
                      ProfileEncoding *encoding);

/// Receives the value of keys[index] found by ProfileGetKeysFolded, as ProfileValueTaker.
using ProfileKeyValueTaker = void (*)(void *context, qsizetype index, const char *bytes, qsizetype size,
                                      ProfileEncoding encoding);

/// ProfileGetFolded of each of count keys in section, with one look at the file:
/// take gets each key found, by its index. encoding gets the form of the file's
/// text (for the defaults of the keys not found).
void ProfileGetKeysFolded(const QString &path, QByteArrayView section, const QByteArrayView *keys,
                          qsizetype count, const ProfileLeadBytes &lead, ProfileKeyValueTaker take,
                          void *context, ProfileEncoding *encoding);

/// A read's default as the read gives it: without its trailing blanks and one
/// pair of enclosing quotes, and then without the blanks that were inside them.
QByteArray ProfileCleanDefault(const QByteArray &def);

/// ProfileGet of each (key, default) of keys in section, in that order, as
/// consecutive calls at one moment would read them (one look at the file).
QList<ProfileValue> ProfileGetKeys(const QString &path, const ProfileText &section,
                                   const QList<std::pair<ProfileText, ProfileText>> &keys,
                                   const ProfileLeadBytes &lead = {});

/// Every section name of the file in file order (duplicates included, "" never).
ProfileNames ProfileSections(const QString &path, const ProfileLeadBytes &lead = {});

/// Whether the file holds a section of that name (trimmed), as the reads find it.
bool ProfileHasSection(const QString &path, const ProfileText &section, const ProfileLeadBytes &lead = {});

/// Stores value under key in section; an absent value removes the key, an absent
/// key removes the whole section. Returns false, with the file unchanged, when the
/// write could not be made, a name or value holds CR, LF or NUL, or a line it
/// would write would not read back as that key; failure, when given, says why.
/// A writer waits at most 10 s for the lock.
bool ProfilePut(const QString &path, const ProfileText &section, const std::optional<ProfileText> &key,
                const std::optional<ProfileText> &value, const ProfileLeadBytes &lead = {},
                WriteFailure *failure = nullptr);

/// A key of ProfilePutKeys and its value; an absent value removes the key.
struct ProfileKeyValue
{
    ProfileText key;
    std::optional<ProfileText> value;
};

/// A key of ProfilePutKeys that could not be stored: its index, and why.
struct ProfileKeyFailure
{
    qsizetype index = 0;
    WriteFailure failure;
};

/// Stores every key of values under section, in the order given, with the result
/// of one ProfilePut per key, but in one write: one lock, one replacement of the
/// file. When that write fails, each key is written on its own as ProfilePut would
/// (so a key that cannot be stored holds up none of the others), without waiting
/// for the lock again when it was the lock that failed. Returns true when every key
/// is stored; failures, when given, gets one entry per key that was not.
bool ProfilePutKeys(const QString &path, const ProfileText &section, const QList<ProfileKeyValue> &values,
                    const ProfileLeadBytes &lead = {}, QList<ProfileKeyFailure> *failures = nullptr);

/// From now on, until ProfileCommit, the writes of path are kept in memory:
/// each is planned and checked as a write is (a refusal comes at once), reads
/// see it, and nothing touches the file. One file at a time.
void ProfileDefer(const QString &path);
/// Writes what ProfileDefer kept in one write (one lock, one replacement of the
/// file), each kept write made again in order on the file as it is then.
/// kept, when given, gets how many writes were kept; on failure (nothing of
/// them is written), failure says why.
bool ProfileCommit(const QString &path, qsizetype *kept = nullptr, WriteFailure *failure = nullptr);

/// Forgets every cached file (tests use it to force a fresh parse).
void ProfileCacheClear();
