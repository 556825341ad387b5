/*
 * Answers REQ_UD2 by replaying frames read from hex files. configure collects the file paths in
 * order and records which other keys were set. finishConfigure must run after all keys: it loads
 * each file into frames through ReadHexFile, then takes identity fields from the first frame's
 * header unless a key set them. answerUD2 cycles through frames, and applyData accepts every write
 * without changing anything.
 */
#include "sim/replay.h"

#include <QFile>
#include <QRegularExpression>

namespace sim {

QByteArray ReplayDevice::answerUD2()
{
    // With no frames the answer is an empty byte array.
    if (frames.isEmpty())
        return {};
    // With three frames the answers go 0, 1, 2, 0, ...; the modulo on the read keeps the index in
    // range if frames has shrunk since next was set.
    const QByteArray f = frames.at(next % frames.size());
    next = (next + 1) % int(frames.size());
    return f;
}

bool ReplayDevice::applyData(uint8_t, const QByteArray &) { return true; }

bool ReplayDevice::configure(const QString &key, const QString &value, QString *error)
{
    // Repeated file keys append in order and never reach Device::configure.
    if (key == QLatin1String("file")) {
        m_files << value;
        return true;
    }
    if (!Device::configure(key, value, error))
        return false;
    // A key is recorded only after the base class accepted it, so finishConfigure overrides only
    // values that took effect.
    m_explicitKeys << key;
    return true;
}

bool ReplayDevice::ReadHexFile(const QString &path, QByteArray *frame, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    QByteArray out;
    int lineNo = 0;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        ++lineNo;
        // The check runs after trimming, so indented '#' lines are skipped too; blank lines give
        // no tokens.
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList tokens = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (const QString &t : tokens) {
            bool ok = false;
            const uint v = t.toUInt(&ok, 16);
            // toUInt in base 16 also accepts one digit or longer runs, so the size check limits
            // each token to one byte: "7" and "0AB" fail.
            if (t.size() != 2 || !ok) {
                if (error)
                    *error = QStringLiteral("%1, line %2: \"%3\" is not a byte of two hex digits").arg(path).arg(lineNo).arg(t);
                return false;
            }
            out += char(v);
        }
    }
    if (out.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: no bytes in the file").arg(path);
        return false;
    }
    *frame = out;
    return true;
}

bool ReplayDevice::finishConfigure(QString *error)
{
    if (m_files.isEmpty()) {
        if (error)
            *error = QStringLiteral("replay device needs at least one file=PATH");
        return false;
    }
    // Cleared so a repeated finishConfigure does not append to earlier frames.
    frames.clear();
    for (const QString &path : m_files) {
        QByteArray frame;
        if (!ReadHexFile(path, &frame, error))
            return false;
        frames << frame;
    }
    // Identity from the first telegram's header, so that selection and the
    // primary address fit what it says.
    const QByteArray &f = frames.first();
    // In a long frame the header holds A at byte 5, the ID little-endian at 7..10, the
    // manufacturer at 11..12, the version at 13 and the medium at 14.
    if (f.size() >= 21 && uint8_t(f[0]) == 0x68) {
        auto u = [&](int i) { return uint8_t(f[i]); };
        if (!m_explicitKeys.contains(QLatin1String("address")))
            address = u(5) <= 250 ? u(5) : address;
        if (!m_explicitKeys.contains(QLatin1String("id")))
            id = uint32_t(u(7)) | uint32_t(u(8)) << 8 | uint32_t(u(9)) << 16 | uint32_t(u(10)) << 24;
        if (!m_explicitKeys.contains(QLatin1String("man")) && !m_explicitKeys.contains(QLatin1String("manufacturer")))
            manufacturer = uint16_t(u(11) | u(12) << 8);
        if (!m_explicitKeys.contains(QLatin1String("version")))
            version = u(13);
        if (!m_explicitKeys.contains(QLatin1String("medium")))
            medium = u(14);
    }
    return true;
}

} // namespace sim
