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
    for (const QString &p : present)
        if (p.compare(wanted, Qt::CaseInsensitive) == 0)
            return p;
    return wanted;
}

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
    QFile in(from);
    if (!in.exists())
        return true;
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    return out.write(in.readAll()) >= 0;
}

} // namespace

TSettings::TSettings(const QString &fileName) : m_fileName(fileName.isEmpty() ? DefaultFileName() : fileName) {}

QString TSettings::DefaultFileName()
{
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLower();
    if (name.isEmpty())
        name = QStringLiteral("tessam");
    if (name.endsWith(QLatin1String(".exe")))
        name.chop(4);
    return QDir::current().absoluteFilePath(name + QStringLiteral(".ini"));
}

bool TSettings::Exists() const { return QFileInfo::exists(m_fileName); }

bool TSettings::IsReadOnly() const
{
    const QFileInfo fi(m_fileName);
    if (!fi.exists())
        return false;
    return !(fi.permissions() & QFileDevice::WriteOwner) || !fi.isWritable();
}

QList<QString> TSettings::ReadAll(const QList<QPair<QString, QString>> &keysAndFallbacks) const
{
    QList<QString> out;
    for (const auto &kf : keysAndFallbacks)
        out.append(kf.second);
    if (!Exists())
        return out;
    QTemporaryDir dir;
    if (!dir.isValid())
        return out;
    const QString copy = dir.filePath(QStringLiteral("read.ini"));
    if (!copyTo(m_fileName, copy))
        return out;
    QSettings s(copy, QSettings::IniFormat);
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
    if (IsReadOnly())
        return WriteResult::ReadOnly;

    QTemporaryDir dir;
    if (!dir.isValid())
        return fail(QStringLiteral("no scratch folder"));
    const QString copy = dir.filePath(QStringLiteral("write.ini"));
    if (!copyTo(m_fileName, copy))
        return fail(QStringLiteral("cannot read the file"));
    {
        QSettings s(copy, QSettings::IniFormat);
        s.beginGroup(matchName(s.childGroups(), kSection));
        const QStringList keys = s.childKeys();
        for (const auto &kv : values)
            s.setValue(matchName(keys, kv.first), kv.second);
        s.endGroup();
        s.sync();
        if (s.status() != QSettings::NoError)
            return fail(QStringLiteral("cannot prepare the new content"));
    }
    QFile prepared(copy);
    if (!prepared.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot prepare the new content"));
    const QByteArray content = prepared.readAll();

    QSaveFile out(m_fileName);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    if (out.write(content) != content.size()) {
        out.cancelWriting();
        return fail(out.errorString());
    }
    if (!out.commit())
        return fail(out.errorString());
    return WriteResult::Ok;
}
