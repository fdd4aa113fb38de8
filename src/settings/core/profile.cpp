#include "settings/core/profile.h"

#include "settings/core/pathguard.h"
#include "settings/core/profileedit.h"
#include "settings/core/profilefile.h"
#include "settings/core/profileparse.h"

#include <QFile>
#include <QHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using namespace ProfileDetail;

namespace {

// ---------------------------------------------------------------------------
// The cache: one parsed file per path. A read trusts it while the path's guard
// holds (one look at the watch queue); otherwise, and where no guard can be
// had, a stat() of the file tells.

// A change within this time of the read that saw the file may share its time
// stamps with the state that was read (time stamps advance in clock ticks), so
// such a snapshot is not trusted and the next call reads the file again.
constexpr qint64 kRacyNs = 100'000'000;

struct Snapshot : ParsedText
{
    FileId id;
    qint64 readAtNs = 0;
    // The text this process has just written, with the file's state right after
    // the write and a watch on the file taken before it had its name: a
    // replacement by anyone else shows in the stat(), and a change in place
    // (which may keep the size and the time stamps' clock tick) in the watch.
    // Once the time stamps are safely past, the watch is no longer needed.
    bool ownWrite = false;
    mutable std::unique_ptr<FileWatch> watch;
    // The text with the writes kept in memory by ProfileDefer: what reads see
    // until ProfileCommit writes it.
    bool kept = false;
    // The path's guard, and the generation of it armed before this text was
    // found to be the file's: while it holds, the text still is.
    mutable std::shared_ptr<PathGuard> guard;
    mutable quint64 guardGen = 0;

    // Whether the text kept after the write is still the file's.
    bool ownTextValid() const
    {
        if (!watch)
            return true;  // settled: the time stamps tell
        // The clock first: a change after the look at the watch comes later still,
        // so once the time stamps are safely past it gets time stamps of its own.
        const qint64 now = nowNs();
        if (watch->Changed())
            return false;
        if (std::max(id.mtimeNs, id.ctimeNs) + stampStep() + kRacyNs < now)
            watch.reset();
        return true;
    }

    // A file system that keeps whole seconds only (ext4 with small inodes, ext3)
    // shows no nanoseconds: a change within the same second looks unchanged.
    qint64 stampStep() const { return id.ctimeNs % 1000000000 == 0 ? 1000000000 : 0; }

    bool racy() const
    {
        if (!id.exists || ownWrite)
            return false;
        return std::max(id.mtimeNs, id.ctimeNs) + stampStep() + kRacyNs >= readAtNs;
    }
};

std::recursive_mutex g_mutex;

// The parsed files by name. The program asks about one file, so the last one
// found is kept aside: comparing its name costs less than hashing it.
class SnapshotCache
{
public:
    using Ptr = std::shared_ptr<const Snapshot>;
    const Ptr *find(const QByteArray &path)
    {
        if (m_last && path == m_lastPath)
            return &m_last;
        const auto it = m_map.constFind(path);
        if (it == m_map.constEnd())
            return nullptr;
        m_lastPath = path;
        m_last = *it;
        return &m_last;
    }
    void insert(const QByteArray &path, Ptr s)
    {
        m_last.reset();
        m_map.insert(path, std::move(s));
    }
    void remove(const QByteArray &path)
    {
        m_last.reset();
        m_map.remove(path);
    }
    void clear()
    {
        m_last.reset();
        m_map.clear();
    }
    qsizetype size() const { return m_map.size(); }

private:
    QHash<QByteArray, Ptr> m_map;
    QByteArray m_lastPath;
    Ptr m_last;
};
SnapshotCache g_cache;

// The file name of the last call in the file system's encoding: the program
// asks about one file, and encoding its path anew costs as much as the lookup.
const QByteArray &encodedPath(const QString &path)
{
    struct Last
    {
        QString path;
        QByteArray bytes;
    };
    static Last &last = *new Last;  // never destroyed: statics may read settings as they go
    if (path.isEmpty() || path != last.path) {
        last.bytes = QFile::encodeName(path);
        last.path = path;
    }
    return last.bytes;
}

// Keeps what this process wrote as the file's parsed text, so that the reads
// after a write do not read and parse the whole file again (a snapshot read
// just after a change would not be trusted for a while). Where no watch could
// be taken, the file is read again as after any change.
void keepOwnWrite(const QByteArray &target, const QByteArray &asCalled, const ParsedText &before,
                  const QByteArray &text, WrittenFile &written)
{
    struct stat st
    {
    };
    if (!written.watch || ::stat(target.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_ino != written.ino)
        return;
    auto s = std::make_shared<Snapshot>();
    s->watch = std::move(written.watch);
    const FileId id = idOf(st);
    static_cast<ParsedText &>(*s) = reparsed(before, text);
    s->id = id;
    s->readAtNs = nowNs();
    s->ownWrite = true;
    g_cache.insert(target, s);
    if (asCalled != target)
        g_cache.insert(asCalled, s);  // reads look the file up by the name they were given
}

// The parsed file at path, from the cache while a stat() shows it unchanged.
// underWriteLock: the caller holds the writers' lock, so no rewrite in place can
// be under way (and waiting for one could only wait for the caller itself).
std::shared_ptr<const Snapshot> load(const QByteArray &path, const ProfileLeadBytes &lead,
                                     bool underWriteLock = false)
{
    const auto *it = g_cache.find(path);
    if (it && (*it)->kept)
        return *it;
    if (it && (*it)->guard && (*it)->guard->Holds((*it)->guardGen) &&
        ((*it)->encoding != ProfileEncoding::CodePage || (*it)->lead == lead))
        return *it;
    // The guard first: a change after it is armed makes it fire, a change
    // before shows in what the stat() and the read below see.
    std::shared_ptr<PathGuard> guard = it ? (*it)->guard : nullptr;
    if (guard)
        guard->Rearm();
    else
        guard = PathGuard::Arm(path);
    struct stat st
    {
    };
    FileId id;
    if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
        id = idOf(st);
    if (it) {
        const Snapshot &s = **it;
        const bool sameLead = s.encoding != ProfileEncoding::CodePage || s.lead == lead;
        if (s.id == id && sameLead && (s.ownWrite ? s.ownTextValid() : !s.racy())) {
            s.guard = guard;
            s.guardGen = guard->Generation();
            return *it;
        }
    }
    QByteArray bytes;
    if (id.exists && !readFile(path, !underWriteLock, bytes, id))
        id = FileId{};  // unreadable: an empty profile
    auto s = std::make_shared<Snapshot>();
    s->id = id;
    s->readAtNs = nowNs();
    s->guard = guard;
    s->guardGen = guard->Generation();
    parseFile(*s, bytes, lead);
    if (g_cache.size() >= 16)
        g_cache.clear();
    g_cache.insert(path, s);
    return s;
}

// A blank that may follow the text of a file without changing what it reads as:
// a space in the file's encoding; none after the odd last byte of a UTF-16 file.
QByteArray paddingOf(const ParsedText &s)
{
    switch (s.encoding) {
    case ProfileEncoding::CodePage:
    case ProfileEncoding::Utf8:
        return QByteArrayLiteral(" ");
    case ProfileEncoding::Utf16LE:
        return s.tail.isEmpty() ? QByteArray(" \0", 2) : QByteArray();
    case ProfileEncoding::Utf16BE:
        return s.tail.isEmpty() ? QByteArray("\0 ", 2) : QByteArray();
    }
    return {};
}

// A planner owns what it writes: ProfileDefer keeps it for later.
using Planner = std::function<Edit(const ParsedText &)>;

// The writes of one file kept in memory between ProfileDefer and ProfileCommit.
struct Deferral
{
    QByteArray target;    // the file, links resolved
    QByteArray asCalled;  // the name it was given
    QByteArray before;    // its text when the first write was kept
    std::vector<Planner> plans;
    std::shared_ptr<Snapshot> text;  // the text with every kept write
};
std::optional<Deferral> g_deferred;

bool keep(Deferral &d, const ProfileLeadBytes &lead, const Planner &plan, WriteFailure &failure)
{
    std::shared_ptr<const Snapshot> current = d.text;
    if (!current) {
        current = load(d.target, lead);
        d.before = current->text;
    }
    const Edit edit = plan(*current);
    if (edit.refused != WriteError::None) {
        failure = {edit.refused, 0};
        return false;
    }
    if (!edit.text)
        return true;
    auto s = std::make_shared<Snapshot>();
    if (d.text) {
        // The text kept so far is this deferral's own (only the cache, under the
        // same lock, shares it, and gets the new one below): its parse is moved
        // on rather than copied.
        static_cast<ParsedText &>(*s) = std::move(static_cast<ParsedText &>(*d.text));
        reparse(*s, *edit.text);
    } else {
        static_cast<ParsedText &>(*s) = reparsed(*current, *edit.text);
    }
    s->id = current->id;
    s->kept = true;
    d.text = s;
    d.plans.push_back(plan);
    g_cache.insert(d.target, s);
    g_cache.insert(d.asCalled, s);
    return true;
}

// One write: the edit planned on the file as it is, made under the writers' lock
// on the file as it is then, and the file replaced (or rewritten in place).
bool write(const QString &path, const ProfileLeadBytes &lead, const Planner &plan, int lockWaitMs,
           WriteFailure &failure, bool mayKeep = true)
{
    std::lock_guard guard(g_mutex);
    // No file name names no file: nothing is planned, locked or created for it
    // (the lock and the temporary file would go into the current folder).
    if (path.isEmpty()) {
        failure = {WriteError::NotAFile, 0};
        return false;
    }
    const QByteArray target = resolveLinks(QFile::encodeName(path));
    if (mayKeep && g_deferred && g_deferred->target == target)
        return keep(*g_deferred, lead, plan, failure);
    QByteArray dir, base;
    splitPath(target, dir, base);

    // Most writes change nothing (a placement saved again); they need no lock.
    Edit edit = plan(*load(target, lead));
    if (edit.refused != WriteError::None) {
        failure = {edit.refused, 0};
        return false;
    }
    if (!edit.text)
        return true;

    struct stat old
    {
    };
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists) {
        if (!S_ISREG(old.st_mode)) {
            failure = {WriteError::NotAFile, 0};
            return false;
        }
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0) {
            failure = failureOf(errno);
            return false;
        }
    } else {
        struct stat ds
        {
        };
        auto missingOr = [](int err) {
            return err == ENOENT || err == ENOTDIR ? WriteFailure{WriteError::FolderMissing, err}
                                                   : failureOf(err);
        };
        if (errno != ENOENT) {
            failure = missingOr(errno);
            return false;
        }
        if (::stat(dir.constData(), &ds) != 0) {
            failure = missingOr(errno);
            return false;
        }
        if (!S_ISDIR(ds.st_mode)) {
            failure = missingOr(ENOTDIR);
            return false;
        }
        if (::faccessat(AT_FDCWD, dir.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
            failure = failureOf(errno);
            return false;
        }
    }

    WriteLock lock;
    if (!lockForWrite(target, dir, base, exists, lockWaitMs, lock, failure))
        return false;
    // Another process may have written since: edit what is in the file now.
    const auto current = load(target, lead, true);
    edit = plan(*current);
    if (edit.refused != WriteError::None) {
        failure = {edit.refused, 0};
        return false;
    }
    if (!edit.text)
        return true;
    removeStaleTemporaries(dir, base);
    const QByteArray data = fileBytes(*current, *edit.text);
    const bool existsNow = ::stat(target.constData(), &old) == 0;
    g_cache.clear();  // whatever happens next, the next read looks at the file again

    WrittenFile written;
    switch (replaceFile(target, dir, base, data, existsNow ? &old : nullptr, failure, &written)) {
    case Replaced::Done:
        keepOwnWrite(target, encodedPath(path), *current, *edit.text, written);
        return true;
    case Replaced::Failed:
        return false;
    case Replaced::FolderRefuses:
        break;
    }
    if (!existsNow)
        return false;
    return rewriteInPlace(target, data, fileBytes(*current, current->text), paddingOf(*current),
                          !lock.onTarget, failure);
}

}  // namespace

namespace {

// The value of key in section sec (-1: none) of s, or the cleaned default.
ProfileValue valueIn(const Snapshot &s, int sec, const ProfileText &key, const ProfileText &def)
{
    ProfileValue result;
    result.encoding = s.encoding;
    const int line = sec >= 0 ? s.findKey(sec, s.form(key)) : -1;
    if (line >= 0) {
        result.bytes = s.valueOf(s.lines[size_t(line)]);
        result.found = true;
        return result;
    }
    result.bytes = ProfileCleanDefault(s.form(def));
    return result;
}

}  // namespace

QByteArray ProfileCleanDefault(const QByteArray &d)
{
    qsizetype n = d.size();
    while (n > 0 && isBlank(d[n - 1]))
        --n;
    QByteArray v = unquoted({d.constData(), n});
    while (!v.isEmpty() && isBlank(v.back()))
        v.chop(1);
    return v;
}

bool ProfileGetFolded(const QString &path, QByteArrayView section, QByteArrayView key,
                      const ProfileLeadBytes &lead, ProfileValueTaker take, void *context,
                      ProfileEncoding *encoding)
{
    std::lock_guard lock(g_mutex);
    const auto s = load(encodedPath(path), lead);
    const int sec = s->findFolded({section.data(), section.size()});
    const int line = sec >= 0 ? s->findFoldedKey(sec, {key.data(), key.size()}) : -1;
    if (line < 0) {
        if (encoding)
            *encoding = s->encoding;
        return false;
    }
    const Span v = s->valueSpan(s->lines[size_t(line)]);
    take(context, v.p, v.n, s->encoding);
    return true;
}

void ProfileGetKeysFolded(const QString &path, QByteArrayView section, const QByteArrayView *keys,
                          qsizetype count, const ProfileLeadBytes &lead, ProfileKeyValueTaker take,
                          void *context, ProfileEncoding *encoding)
{
    std::lock_guard lock(g_mutex);
    const auto s = load(encodedPath(path), lead);
    if (encoding)
        *encoding = s->encoding;
    const int sec = s->findFolded({section.data(), section.size()});
    if (sec < 0)
        return;
    for (qsizetype i = 0; i < count; ++i) {
        const int line = s->findFoldedKey(sec, {keys[i].data(), keys[i].size()});
        if (line < 0)
            continue;
        const Span v = s->valueSpan(s->lines[size_t(line)]);
        take(context, i, v.p, v.n, s->encoding);
    }
}

ProfileValue ProfileGet(const QString &path, const ProfileText &section, const ProfileText &key,
                        const ProfileText &def, const ProfileLeadBytes &lead)
{
    std::lock_guard lock(g_mutex);
    const auto s = load(encodedPath(path), lead);
    return valueIn(*s, s->findSection(s->form(section)), key, def);
}

QList<ProfileValue> ProfileGetKeys(const QString &path, const ProfileText &section,
                                   const QList<std::pair<ProfileText, ProfileText>> &keys,
                                   const ProfileLeadBytes &lead)
{
    std::lock_guard lock(g_mutex);
    const auto s = load(encodedPath(path), lead);
    const int sec = s->findSection(s->form(section));
    QList<ProfileValue> values;
    values.reserve(keys.size());
    for (const auto &[key, def] : keys)
        values.append(valueIn(*s, sec, key, def));
    return values;
}

ProfileNames ProfileSections(const QString &path, const ProfileLeadBytes &lead)
{
    std::lock_guard lock(g_mutex);
    const auto s = load(encodedPath(path), lead);
    ProfileNames result;
    result.encoding = s->encoding;
    for (size_t i = 1; i < s->sections.size(); ++i) {
        if (!s->sections[i].name.isEmpty())
            result.names.append(s->sections[i].name);
    }
    return result;
}

bool ProfileHasSection(const QString &path, const ProfileText &section, const ProfileLeadBytes &lead)
{
    std::lock_guard lock(g_mutex);
    const auto s = load(encodedPath(path), lead);
    return s->findSection(s->form(section)) >= 0;
}

bool ProfilePut(const QString &path, const ProfileText &section, const std::optional<ProfileText> &key,
                const std::optional<ProfileText> &value, const ProfileLeadBytes &lead, WriteFailure *failure)
{
    WriteFailure why;
    const bool ok = write(
        path, lead, [section, key, value](const ParsedText &s) { return planPut(s, section, key, value); },
        kLockWaitMs, why);
    if (failure)
        *failure = ok ? WriteFailure{} : why;
    return ok;
}

bool ProfilePutKeys(const QString &path, const ProfileText &section, const QList<ProfileKeyValue> &values,
                    const ProfileLeadBytes &lead, QList<ProfileKeyFailure> *failures)
{
    WriteFailure why;
    if (write(
            path, lead, [section, values](const ParsedText &s) { return planPutKeys(s, section, values); },
            kLockWaitMs, why))
        return true;
    // Key by key, as separate writes would go. After a lock that did not come in
    // time each key tries it once more without waiting: ten more waits would hang
    // the program for minutes.
    const int wait = why.reason == WriteError::LockTimeout ? 0 : kLockWaitMs;
    bool all = true;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const ProfileKeyValue &kv = values[i];
        WriteFailure keyWhy;
        if (write(
                path, lead,
                [section, kv](const ParsedText &s) { return planPut(s, section, kv.key, kv.value); }, wait,
                keyWhy))
            continue;
        all = false;
        if (failures)
            failures->append({i, keyWhy});
    }
    return all;
}

void ProfileDefer(const QString &path)
{
    std::lock_guard lock(g_mutex);
    Deferral d;
    d.target = resolveLinks(QFile::encodeName(path));
    d.asCalled = encodedPath(path);
    g_deferred = std::move(d);
}

bool ProfileCommit(const QString &path, qsizetype *kept, WriteFailure *failure)
{
    std::lock_guard lock(g_mutex);
    if (kept)
        *kept = 0;
    if (!g_deferred || g_deferred->target != resolveLinks(QFile::encodeName(path)))
        return true;
    Deferral d = std::move(*g_deferred);
    g_deferred.reset();
    g_cache.remove(d.target);
    g_cache.remove(d.asCalled);
    if (d.plans.empty())
        return true;
    if (kept)
        *kept = qsizetype(d.plans.size());
    const ProfileLeadBytes lead = d.text->lead;
    const QByteArray after = d.text->text;
    // Every kept write once more, in order, on the file as it is now: another
    // process may have written it meanwhile. Unchanged, it gets the kept text.
    const Planner all = [&](const ParsedText &s) {
        Edit total;
        if (s.text == d.before) {
            if (after != s.text)
                total.text = after;
            return total;
        }
        std::optional<ParsedText> changed;
        for (const Planner &plan : d.plans) {
            const Edit edit = plan(changed ? *changed : s);
            if (edit.refused != WriteError::None || !edit.text)
                continue;
            // The file's parse is copied once; the copy is then brought forward in place.
            if (changed)
                reparse(*changed, *edit.text);
            else
                changed = reparsed(s, *edit.text);
        }
        if (changed && changed->text != s.text)
            total.text = changed->text;
        return total;
    };
    WriteFailure why;
    const bool ok = write(path, lead, all, kLockWaitMs, why, false);
    if (failure)
        *failure = ok ? WriteFailure{} : why;
    return ok;
}

void ProfileCacheClear()
{
    std::lock_guard lock(g_mutex);
    g_cache.clear();
}
