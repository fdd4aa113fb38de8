#pragma once
// Whole files read and written by the tests, as bytes.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

/// The bytes of the file at path; empty when it cannot be read (or is absent).
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Replaces the file at path with bytes; the test fails when it cannot.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
