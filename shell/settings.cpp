/*
 * Reads and writes the program's INI settings file, whose values live in the "Data" section, with
 * section and key names matched in any case. Reads make a private temporary copy and read it with
 * QSettings, starting from the caller's fallbacks. Number checks a key's text against the limits
 * in the number-key table and falls back on bad input. Write rewrites the file line by line,
 * changing only the written keys, and uses QSettings on a scratch file just to get each value's
 * encoded form.
 */
#include "shell/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

namespace {

const QString kSection = QStringLiteral("Data");

// Name of an existing group or key spelled in any case; the wanted name when
// there is none.
QString matchName(const QStringList &present, const QString &wanted)
{
    // The first name in the list's order wins when several differ only in case.
    for (const QString &p : present)
        if (p.compare(wanted, Qt::CaseInsensitive) == 0)
            return p;
    return wanted;
}

// For example a stored value of a,b reads back as the list a and b, and joining gives the text
// "a,b" again.
QString valueText(const QVariant &v)
{
    // QSettings splits unquoted values at commas; the program stores plain text.
    if (v.metaType().id() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

// A private copy of the settings file, so that QSettings never serves a
// cached state of a file another program (or a test) has just changed.
bool copyTo(const QString &from, const QString &to)
{
    // A missing source counts as success and leaves no copy behind.
    QFile in(from);
    if (!in.exists())
        return true;
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Only a failed write is caught, not one that writes fewer bytes.
    return out.write(in.readAll()) >= 0;
}

} // namespace

// An empty name selects the default file.
TSettings::TSettings(const QString &fileName) : m_fileName(fileName.isEmpty() ? DefaultFileName() : fileName) {}

QString TSettings::DefaultFileName()
{
    // For example a program file Tessam.exe gives tessam.ini in the current directory, not in the
    // program's directory.
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLower();
    if (name.isEmpty())
        name = QStringLiteral("tessam");
    if (name.endsWith(QLatin1String(".exe")))
        name.chop(4);
    return QDir::current().absoluteFilePath(name + QStringLiteral(".ini"));
}

const QList<TSettings::NumberKey> &TSettings::NumberKeys()
{
    static const QList<NumberKey> keys = {
        {"Retries", 0, 255, 3},
        {"Timeout", 0, 65535, 0},
        {"Commanddelay", 0, 65535, 2000},
    };
    return keys;
}

const TSettings::NumberKey *TSettings::FindNumberKey(const QString &key)
{
    // The pointer refers to the static table, so it stays valid for the whole run.
    for (const NumberKey &k : NumberKeys())
        if (key.compare(QLatin1String(k.key), Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

qlonglong TSettings::Number(const QString &key, const QString &text, QString *error) const
{
    if (error)
        error->clear();
    const NumberKey *k = FindNumberKey(key);
    // A key not in the table gives 0 and leaves the error empty.
    if (!k)
        return 0;
    const QString where = QDir::toNativeSeparators(m_fileName);
    const QString t = text.trimmed();
    // Decimal digits with an optional sign, ASCII only.
    bool plain = !t.isEmpty();
    // A sign is allowed only as the first character and only before at least one digit, so "-"
    // alone and "1-2" fail, while " +12 " passes after trimming.
    for (int i = 0; i < t.size() && plain; ++i) {
        const QChar c = t.at(i);
        plain = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || (i == 0 && t.size() > 1 && (c == QLatin1Char('-') || c == QLatin1Char('+')));
    }
    bool ok = false;
    // toLongLong can still fail here when the digits overflow a qlonglong, and that is reported as
    // not a valid integer.
    const qlonglong n = plain ? t.toLongLong(&ok, 10) : 0;
    if (!ok) {
        if (error)
            *error = QStringLiteral("'%1' is not a valid integer value (%2 in %3)").arg(text, key, where);
        return k->fallback;
    }
    // Out-of-range text gives the key's fallback, not the nearest limit.
    if (n < k->min || n > k->max) {
        if (error)
            *error = QStringLiteral("'%1' is out of range %2..%3 (%4 in %5)")
                         .arg(text)
                         .arg(k->min)
                         .arg(k->max)
                         .arg(key, where);
        return k->fallback;
    }
    return n;
}

bool TSettings::Exists() const { return QFileInfo::exists(m_fileName); }

bool TSettings::IsReadOnly() const
{
    const QFileInfo fi(m_fileName);
    if (!fi.exists())
        return false;
    // The file must both have the owner write bit and be writable by the current user.
    return !(fi.permissions() & QFileDevice::WriteOwner) || !fi.isWritable();
}

QList<QString> TSettings::ReadAll(const QList<QPair<QString, QString>> &keysAndFallbacks) const
{
    // Starting from the fallbacks means every early return still gives one entry per key, in the
    // caller's order.
    QList<QString> out;
    for (const auto &kf : keysAndFallbacks)
        out.append(kf.second);
    if (!Exists())
        return out;
    // The temporary directory outlives the QSettings object declared after it, so the copy is gone
    // only after reading.
    QTemporaryDir dir;
    if (!dir.isValid())
        return out;
    const QString copy = dir.filePath(QStringLiteral("read.ini"));
    if (!copyTo(m_fileName, copy))
        return out;
    QSettings s(copy, QSettings::IniFormat);
    // When no Data group exists, the wanted name is used and the keys found are empty, so every
    // fallback stays.
    s.beginGroup(matchName(s.childGroups(), kSection));
    const QStringList keys = s.childKeys();
    for (int i = 0; i < keysAndFallbacks.size(); ++i) {
        const QString key = matchName(keys, keysAndFallbacks.at(i).first);
        if (s.contains(key))
            out[i] = valueText(s.value(key));
    }
    return out;
}

QString TSettings::Read(const QString &key, const QString &fallback) const
{
    // One key in, so entry 0 is its value or the fallback.
    return ReadAll({{key, fallback}}).value(0);
}

TSettings::WriteResult TSettings::Write(const QList<QPair<QString, QString>> &values, QString *error) const
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Cannot write the settings file %1: %2")
                         .arg(QDir::toNativeSeparators(m_fileName), why);
        return WriteResult::Failed;
    };
    // A read-only file is reported apart from failures and sets no error text.
    if (IsReadOnly())
        return WriteResult::ReadOnly;

    // The file as it is now. Only the lines of the keys written here change;
    // every other line (comments, "User", "Mode", "Custom", other sections)
    // stays byte for byte as the technician left it.
    QByteArray original;
    if (Exists()) {
        QFile in(m_fileName);
        if (!in.open(QIODevice::ReadOnly))
            return fail(in.errorString());
        original = in.readAll();
    }

    // Each new "key=value" line as QSettings writes it (quoting and escapes
    // included), so that reading it back gives the value unchanged.
    QTemporaryDir dir;
    if (!dir.isValid())
        return fail(QStringLiteral("no scratch folder"));
    QList<QByteArray> newLines;
    for (const auto &kv : values) {
        // The scratch file is removed first so it holds only the current key's line.
        const QString scratch = dir.filePath(QStringLiteral("line.ini"));
        QFile::remove(scratch);
        {
            QSettings s(scratch, QSettings::IniFormat);
            s.setValue(kSection + QLatin1Char('/') + kv.first, kv.second);
            s.sync();
            if (s.status() != QSettings::NoError)
                return fail(QStringLiteral("cannot prepare the new content"));
        }
        QFile f(scratch);
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot prepare the new content"));
        QByteArray line;
        // If several lines match, the last one is kept.
        for (const QByteArray &l : f.readAll().split('\n'))
            if (l.trimmed().startsWith(kv.first.toUtf8() + '='))
                line = l.trimmed();
        if (line.isEmpty())
            return fail(QStringLiteral("cannot prepare the new content"));
        // Only the value part is kept; the line is rebuilt later with the key spelled as in the
        // file.
        newLines.append(line.mid(kv.first.toUtf8().size() + 1)); // the value part
    }

    // One CRLF anywhere makes every line end in CRLF on writing.
    const QByteArray eol = original.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    QList<QByteArray> lines = original.split('\n');
    // Dropping the empty last piece keeps a file that ends in a line break from growing a blank
    // line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the final line break
    for (QByteArray &l : lines)
        if (l.endsWith('\r'))
            l.chop(1);

    auto sectionName = [](const QByteArray &line) -> QString {
        const QByteArray t = line.trimmed();
        if (t.size() >= 2 && t.startsWith('[') && t.endsWith(']'))
            return QString::fromUtf8(t.mid(1, t.size() - 2)).trimmed();
        return QString();
    };
    // A key that appears on several lines of Data sections has every one of them replaced, since
    // the scan goes on after a match.
    QList<bool> done(values.size(), false);
    // Every "Data" section counts (QSettings merges them); new keys go to the
    // end of the first one.
    int dataEnd = -1; // index after the last entry of the first "Data" section
    bool inData = false, inFirstData = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString section = sectionName(lines.at(i));
        if (!section.isEmpty()) {
            inData = section.compare(kSection, Qt::CaseInsensitive) == 0;
            // A later Data section still gets its keys replaced, but only the first one moves
            // dataEnd.
            inFirstData = inData && dataEnd < 0;
            if (inFirstData)
                dataEnd = i + 1;
            continue;
        }
        if (!inData)
            continue;
        const QByteArray t = lines.at(i).trimmed();
        // Blank and comment lines do not move dataEnd, so added keys go after the last entry,
        // above any trailing comments.
        if (t.isEmpty() || t.startsWith(';') || t.startsWith('#'))
            continue;
        if (inFirstData)
            dataEnd = i + 1;
        const int eq = t.indexOf('=');
        // A line without '=' still moved dataEnd but is not a key to replace.
        if (eq <= 0)
            continue;
        const QString key = QString::fromUtf8(t.left(eq)).trimmed();
        for (int k = 0; k < values.size(); ++k) {
            if (key.compare(values.at(k).first, Qt::CaseInsensitive) == 0) {
                // The key keeps its spelling in the file, but spaces around '=' and any inline
                // text after the value are lost.
                lines[i] = key.toUtf8() + '=' + newLines.at(k);
                done[k] = true;
                break;
            }
        }
    }
    QList<QByteArray> added;
    for (int k = 0; k < values.size(); ++k)
        if (!done.at(k))
            added.append(values.at(k).first.toUtf8() + '=' + newLines.at(k));
    if (!added.isEmpty()) {
        // With no Data section, one is appended after a blank separator line if the file ends in
        // text.
        if (dataEnd < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines.append(QByteArray());
            lines.append('[' + kSection.toUtf8() + ']');
            dataEnd = int(lines.size());
        }
        for (int k = 0; k < added.size(); ++k)
            lines.insert(dataEnd + k, added.at(k));
    }
    QByteArray content;
    for (const QByteArray &l : lines)
        content += l + eol;

    // QSaveFile writes to a temporary file and replaces the original only on commit, so a failure
    // leaves the file as it was.
    QSaveFile out(m_fileName);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    if (out.write(content) != content.size()) {
        // Cancelling makes the pending save discard its partial content.
        out.cancelWriting();
        return fail(out.errorString());
    }
    if (!out.commit())
        return fail(out.errorString());
    return WriteResult::Ok;
}
