/*
 * Builds and checks M-Bus telegrams for tests and loads hex telegrams from the test data folder.
 * Short frames carry C + A as their check byte. Long frames wrap C, A and the user data in 68 L L
 * 68 ... CS 16, where CS is the byte sum that Checksum gives. Fixed repairs L and CS after a test
 * edits a frame.
 */
#include "support/telegrams.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace tg {

QByteArray Hex(const QString &text)
{
    QString clean;
    for (QChar c : text)
        if (!c.isSpace())
            clean += c;
    // fromHex alone would not skip spaces and line breaks, so the whitespace is removed first.
    return QByteArray::fromHex(clean.toLatin1());
}

uint8_t Checksum(const QByteArray &bytes)
{
    uint8_t sum = 0;
    // The sum wraps modulo 256; for example, 53 + 05 + 51 + 01 gives AA.
    for (char b : bytes)
        sum = uint8_t(sum + uint8_t(b));
    return sum;
}

QByteArray Header(const QString &id, const QString &manuf, uint8_t version, uint8_t medium, uint8_t access,
                  uint8_t status)
{
    QByteArray h;
    // The id is padded to eight digits and stored low byte first, so "1234ABCD" becomes AB CD? no:
    // CD AB 34 12. When the conversion does not yield four bytes, as with ten digits, the id field
    // is four zero bytes.
    const QByteArray idBytes = QByteArray::fromHex(id.rightJustified(8, QLatin1Char('0')).toLatin1());
    for (int i = 3; i >= 0; --i)
        h += idBytes.size() == 4 ? idBytes[i] : char(0);
    const QByteArray m = manuf.toUpper().toLatin1().leftJustified(3, '@');
    // Each letter is stored as its offset from '@' in five bits, and a missing letter is padded
    // with '@', which counts as zero. For example, "ABC" gives (1<<10)|(2<<5)|3 = 0x0443, stored
    // as 43 04.
    const uint16_t code = uint16_t(((m[0] - 64) << 10) | ((m[1] - 64) << 5) | (m[2] - 64));
    h += char(code & 0xFF);
    h += char(code >> 8);
    h += char(version);
    h += char(medium);
    h += char(access);
    h += char(status);
    h += QByteArray(2, '\0');
    return h;
}

QByteArray Frame(uint8_t address, const QByteArray &data, uint8_t ci, uint8_t c)
{
    return Long(c, address, char(ci) + data);
}

QByteArray Long(uint8_t c, uint8_t address, const QByteArray &userData)
{
    QByteArray body;
    body += char(c);
    body += char(address);
    body += userData;
    QByteArray f;
    f += char(0x68);
    // L counts C, A and the user data. Frame(5, 01, 0x51, 0x53) has body 53 05 51 01, so L = 4 and
    // the frame is ten bytes long.
    f += char(uint8_t(body.size()));
    f += char(uint8_t(body.size()));
    f += char(0x68);
    f += body;
    f += char(Checksum(body));
    f += char(0x16);
    return f;
}

QByteArray Short(uint8_t c, uint8_t address)
{
    QByteArray f;
    f += char(0x10);
    f += char(c);
    f += char(address);
    f += char(uint8_t(c + address));
    f += char(0x16);
    return f;
}

QByteArray ReqUD2(uint8_t address, bool fcb) { return Short(fcb ? 0x7B : 0x5B, address); }

QByteArray SndNke(uint8_t address) { return Short(0x40, address); }

QByteArray SndUD(uint8_t address, uint8_t ci, const QByteArray &data, bool fcb)
{
    return Frame(address, data, ci, fcb ? 0x73 : 0x53);
}

QByteArray Ack() { return QByteArray(1, char(0xE5)); }

int CheckFrame(const QByteArray &f)
{
    if (f.size() < 9)
        return -1;
    const int l = uint8_t(f[1]);
    // Nine bytes is the least a frame can have, with C, A and CI. A frame must be exactly L + 6
    // bytes long, and its checksum covers the L bytes that start at index 4.
    if (uint8_t(f[0]) != 0x68 || uint8_t(f[2]) != l || uint8_t(f[3]) != 0x68 || f.size() != l + 6)
        return -1;
    if (uint8_t(f[l + 4]) != Checksum(f.mid(4, l)) || uint8_t(f[l + 5]) != 0x16)
        return -1;
    return l;
}

QByteArray Fixed(QByteArray frame)
{
    if (frame.size() < 6 || uint8_t(frame[0]) != 0x68)
        return frame;
    // Assumes the last two bytes are already the CS and 16 slots. L is recomputed from the size,
    // so payload bytes added or removed by a test are counted.
    const int len = int(frame.size()) - 6;
    frame[1] = char(uint8_t(len));
    frame[2] = char(uint8_t(len));
    frame[frame.size() - 2] = char(Checksum(frame.mid(4, len)));
    return frame;
}

QString DataDir()
{
    // TESSAM_SRC, when set, takes priority over the folder built into the program.
    const QByteArray src = qgetenv("TESSAM_SRC");
    if (!src.isEmpty())
        return QString::fromLocal8Bit(src) + QStringLiteral("/tests/data");
    return QStringLiteral(TESSAM_TESTDATA_DIR);
}

QByteArray Load(const QString &relativePath)
{
    QFile f(DataDir() + QLatin1Char('/') + relativePath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Lines starting with '#' are comments (as the simulator's replay device reads them).
    QString hex;
    for (const QString &line : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n')))
        if (!line.trimmed().startsWith(QLatin1Char('#')))
            hex += line;
    return Hex(hex);
}

QStringList Files(const QString &family)
{
    QStringList out;
    const QString root = DataDir();
    QDirIterator it(root + QLatin1Char('/') + family, {QStringLiteral("*.hex")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // Sorting fixes the order, which otherwise depends on how the directory iterator walks the
    // folders.
    out.sort();
    return out;
}

} // namespace tg
