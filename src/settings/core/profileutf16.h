#pragma once
// Inside the profile engine: UTF-16 files are handled as UTF-8. The conversion
// loses nothing (a lone surrogate becomes its own three-byte sequence), so the
// lines a write does not touch come back as the very same code units.

#include <QByteArray>

namespace ProfileDetail {

/// UTF-16 code units (n bytes, n even) as the engine's UTF-8.
QByteArray utf16ToWork(const char *p, qsizetype n, bool bigEndian);

/// The engine's UTF-8 back as UTF-16 code units; a byte that is no UTF-8 (only
/// text handed in as raw bytes has such bytes) becomes U+FFFD.
QByteArray workToUtf16(const QByteArray &work, bool bigEndian);

}  // namespace ProfileDetail
