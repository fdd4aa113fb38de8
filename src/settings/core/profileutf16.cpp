/*
 * Converts between UTF-16 bytes in either byte order and the UTF-8 the profile engine works on.
 * Both directions build a new array in one pass and keep no state, so the caller has to pass the
 * same byte order both ways to get the file's own bytes back. Neither function looks for a
 * byte-order mark; one in the input is converted like any other character.
 */
#include "settings/core/profileutf16.h"

namespace ProfileDetail {

QByteArray utf16ToWork(const char *p, qsizetype n, bool bigEndian)
{
    QByteArray out;
    // The most the output can need: a unit of two bytes grows to at most three, and a surrogate
    // pair stays at four.
    out.reserve(n + n / 2);
    const qsizetype units = n / 2;
    auto unit = [&](qsizetype i) -> uint {
        const uchar a = uchar(p[2 * i]), b = uchar(p[2 * i + 1]);
        return bigEndian ? (uint(a) << 8 | b) : (uint(b) << 8 | a);
    };
    for (qsizetype i = 0; i < units; ++i) {
        uint cp = unit(i);
        // The bound keeps a high surrogate in the last unit from reading past the end. Unpaired,
        // it takes the three-byte branch: D800 becomes ED A0 80.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
            const uint lo = unit(i + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
                // written as F0 9F 98 80.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (cp < 0x80) {
            out.append(char(cp));
        } else if (cp < 0x800) {
            out.append(char(0xC0 | (cp >> 6)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.append(char(0xE0 | (cp >> 12)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else {
            out.append(char(0xF0 | (cp >> 18)));
            out.append(char(0x80 | ((cp >> 12) & 0x3F)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

QByteArray workToUtf16(const QByteArray &work, bool bigEndian)
{
    QByteArray out;
    out.reserve(work.size() * 2);
    auto put = [&](uint u) {
        if (bigEndian) {
            out.append(char(u >> 8));
            out.append(char(u & 0xFF));
        } else {
            out.append(char(u & 0xFF));
            out.append(char(u >> 8));
        }
    };
    const uchar *p = reinterpret_cast<const uchar *>(work.constData());
    const qsizetype n = work.size();
    // The bound is tested before the byte is read, so a sequence cut off at the end fails here.
    auto cont = [&](qsizetype i) { return i < n && (p[i] & 0xC0) == 0x80; };
    for (qsizetype i = 0; i < n;) {
        const uchar c = p[i];
        if (c < 0x80) {
            put(c);
            i += 1;
        } else if (c >= 0xC0 && c < 0xE0 && cont(i + 1)) {
            put(uint(c & 0x1F) << 6 | (p[i + 1] & 0x3F));
            i += 2;
        } else if (c >= 0xE0 && c < 0xF0 && cont(i + 1) && cont(i + 2)) {
            put(uint(c & 0x0F) << 12 | uint(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F));
            i += 3;
        } else if (c >= 0xF0 && c < 0xF8 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            const uint cp = uint(c & 0x07) << 18 | uint(p[i + 1] & 0x3F) << 12 | uint(p[i + 2] & 0x3F) << 6 |
                            (p[i + 3] & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                put(0xD800 + ((cp - 0x10000) >> 10));
                put(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                put(0xFFFD);
            }
            i += 4;
        } else {
            put(0xFFFD);  // only text handed in as raw bytes can get here
            // Only one byte is skipped, so the next is tried as a fresh start: E3 81 at the end
            // gives two U+FFFD.
            i += 1;
        }
    }
    return out;
}

}  // namespace ProfileDetail
