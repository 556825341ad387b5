// The settings file: an INI file with one section "Data", read and written
// through QSettings. A write changes only the lines of the keys it writes (each
// value formatted by QSettings); comments, the other keys and sections stay as
// they were, byte for byte. Every write replaces the file atomically through
// QSaveFile, so a crash or a full disk never leaves a half-written or empty
// file behind. Section and key names are matched without regard to case, as
// technicians edit the file by hand.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class TSettings {
public:
    enum class WriteResult { Ok, ReadOnly, Failed };

    explicit TSettings(const QString &fileName = {});

    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &fileName) { m_fileName = fileName; }

    // The default settings file of this program: the executable's file name
    // in lower case with the extension "ini", in the working directory.
    static QString DefaultFileName();

    bool Exists() const;
    // True when the file exists and is marked read-only (no owner write
    // permission) or cannot be written by this user.
    bool IsReadOnly() const;

    // One value of section "Data"; fallback when the file or key is absent.
    QString Read(const QString &key, const QString &fallback = {}) const;
    // Several values at once (one pass over the file).
    QList<QString> ReadAll(const QList<QPair<QString, QString>> &keysAndFallbacks) const;

    // Writes the given keys of section "Data" (replacing their lines in place,
    // or adding them at the end of the section) and keeps every other line of
    // the file. On Failed, *error names the file and the reason.
    WriteResult Write(const QList<QPair<QString, QString>> &values, QString *error = nullptr) const;

    // The numeric keys of the link: each stored in a field of its own width.
    struct NumberKey {
        const char *key;
        qlonglong min, max, fallback;
    };
    // "Retries" 0..255 (0: unlimited attempts), default 3; "Timeout" 0..65535
    // ms, default 0; "Commanddelay" 0..65535 ms, default 2000.
    static const QList<NumberKey> &NumberKeys();
    static const NumberKey *FindNumberKey(const QString &key);

    // The value of a numeric key from its text (blanks around the digits are
    // ignored). A text that is not a whole number in ASCII digits, or one
    // outside the key's range, is never cut to the field's width: the result
    // is the key's default and *error the message for the exception handler
    // (naming the value, the key and this file); *error is empty otherwise.
    qlonglong Number(const QString &key, const QString &text, QString *error) const;

private:
    QString m_fileName;
};
