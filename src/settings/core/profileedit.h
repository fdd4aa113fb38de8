#pragma once
// Inside the profile engine: what a write changes in a file's text. A write
// changes only the lines it has to, keeps every other byte, and refuses to write
// a line that would not read back as the key or section it is meant to be.

#include "settings/core/profileparse.h"

namespace ProfileDetail {

struct Edit
{
    WriteError refused = WriteError::None;  // the write cannot be made, and why
    std::optional<QByteArray> text;         // the new text; nullopt when nothing changes
};

/// A name or value that would split or cut its line (CR, LF or NUL), or None.
WriteError lineBreakIn(const ProfileText &section, const std::optional<ProfileText> &key,
                       const std::optional<ProfileText> &value);

/// The edit of one ProfilePut: value under key in section; an absent value removes
/// the key, an absent key removes the section.
Edit planPut(const ParsedText &s, const ProfileText &section, const std::optional<ProfileText> &key,
             const std::optional<ProfileText> &value);

/// The edit of ProfilePutKeys: the keys one after the other, each on the text the
/// one before it left, so that the result is that of one ProfilePut per key.
Edit planPutKeys(const ParsedText &s, const ProfileText &section, const QList<ProfileKeyValue> &values);

}  // namespace ProfileDetail
