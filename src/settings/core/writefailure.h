#pragma once
// Why a write of the settings file failed: the engine's reason, and the system's
// error number where one applies. The program and glimmet-ini turn it into text.

#include <QtGlobal>

enum class WriteError : quint8 {
    None,
    LineBreakInName,     ///< CR, LF or NUL in the section or key name
    LineBreakInValue,    ///< CR, LF or NUL in the value
    NameNotStorable,     ///< the name would not read back as itself (an empty section, "a=b" as a key, ...)
    ValueNotStorable,    ///< the key's line with this value would read as another line ("[x" and "a]")
    ReadOnlyFileSystem,  ///< EROFS
    DiskFull,            ///< ENOSPC, EDQUOT
    PermissionDenied,    ///< EACCES, EPERM
    FolderMissing,       ///< the file's folder is not there
    NotAFile,            ///< the path names a folder or a device
    LockTimeout,         ///< another writer held the lock for longer than the engine waits
    IoError,             ///< any other failure of the system; error says which
};

struct WriteFailure
{
    WriteError reason = WriteError::None;
    int error = 0;  ///< errno, where the system gave one
};
