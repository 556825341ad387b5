// The record decoder on hostile input: random telegrams made of the bytes
// that steer it (extension bits, variable lengths, FB/FD, plain text, special
// DIFs), every cut and single-byte change of the golden telegrams. Run under
// ASan/UBSan by the test command: any read outside the bytes fails here.
// Beyond not crashing, every result must describe each byte exactly once and
// keep its records inside the input.
#include "mbus/export.h"
#include "mbus/telegram.h"
#include "support/telegrams.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <random>

namespace {

QString DataDir()
{
    const QByteArray src = qgetenv("TESSAM_SRC");
    return QString::fromLocal8Bit(src.isEmpty() ? QByteArray(".") : src) + QStringLiteral("/tests/data/en13757");
}

// The invariants of any decode; false with the reason in *why.
bool Sound(const QByteArray &bytes, QString *why)
{
    const mbus::Telegram t = mbus::Decode(bytes);
    int next = 0;
    for (const mbus::Span &s : t.spans) {
        if (s.pos != next || s.len <= 0 || s.record >= int(t.records.size())) {
            *why = QStringLiteral("span at %1 (+%2) after %3").arg(s.pos).arg(s.len).arg(next);
            return false;
        }
        next = s.pos + s.len;
    }
    if (next != bytes.size()) {
        *why = QStringLiteral("spans end at %1 of %2").arg(next).arg(bytes.size());
        return false;
    }
    for (const mbus::Record &r : t.records) {
        if (r.pos < 0 || r.pos + r.raw.size() > bytes.size() + 0 || (!r.trailer && bytes.mid(r.pos, r.raw.size()) != r.raw)) {
            *why = QStringLiteral("record at %1 outside the bytes").arg(r.pos);
            return false;
        }
        if (r.kind == mbus::ValueKind::Number && (r.numberText.isEmpty() || !std::isfinite(r.number))) {
            *why = QStringLiteral("record at %1 has no finite number").arg(r.pos);
            return false;
        }
    }
    // The outputs are built without trouble.
    const QString json = mbus::ToJson(t);
    if (!json.startsWith(QLatin1String("{\"header\":")) || !json.endsWith(QLatin1String("}\n"))) {
        *why = QStringLiteral("JSON frame broken");
        return false;
    }
    mbus::ToCsv({t});
    mbus::ToText({t});
    mbus::ToXml({t});
    // Without the spans (batches) the result is the same.
    const mbus::Telegram lean = mbus::Decode(bytes, mbus::DecodeOptions{.spans = false});
    if (!lean.spans.isEmpty() || mbus::ToJson(lean) != json) {
        *why = QStringLiteral("decoded differently without the spans");
        return false;
    }
    return true;
}

QByteArray Frame(const QByteArray &userData) { return tg::Long(0x08, 0x05, userData.left(253)); }

} // namespace

class TstDecoderFuzz : public QObject {
    Q_OBJECT
private slots:
    void randomTelegrams();
    void goldenCutAndChanged();
};

void TstDecoderFuzz::randomTelegrams()
{
    std::mt19937 rng(13757);
    const uint8_t steering[] = {0x0D, 0x8D, 0x84, 0xC4, 0x80, 0xFF, 0xFD, 0xFB, 0xFC, 0x7C, 0xEF, 0x7F,
                                0x0F, 0x1F, 0x2F, 0x3F, 0x6D, 0x6C, 0xED, 0x00, 0xBF, 0xC9, 0xD9, 0xEF,
                                0xFA, 0xFB, 0x05, 0x07, 0x0E, 0x72, 0x73, 0x7A, 0x78, 0x51, 0x70};
    const uint8_t cis[] = {0x72, 0x7A, 0x78, 0x73, 0x51, 0x70, 0x71, 0x76, 0x00};
    QString why;
    for (int round = 0; round < 3000; ++round) {
        QByteArray data;
        data += char(cis[rng() % sizeof cis]);
        if (data[0] == char(0x72) && round % 2)
            data += QByteArray::fromHex("785634124304010400000000"); // a header, so records follow
        const int n = int(rng() % 120);
        for (int i = 0; i < n; ++i)
            data += char(rng() % 2 ? steering[rng() % sizeof steering] : uint8_t(rng()));
        QVERIFY2(Sound(data, &why), qPrintable(why + QStringLiteral(": ") + QString::fromLatin1(data.toHex(' '))));
        const QByteArray frame = Frame(data);
        QVERIFY2(Sound(frame, &why), qPrintable(why + QStringLiteral(": ") + QString::fromLatin1(frame.toHex(' '))));
        // Cut anywhere, or with bytes after it.
        const QByteArray cut = frame.left(int(rng() % (frame.size() + 1)));
        QVERIFY2(Sound(cut, &why), qPrintable(why + QStringLiteral(": ") + QString::fromLatin1(cut.toHex(' '))));
        QVERIFY2(Sound(frame + char(rng()), &why), qPrintable(why));
    }
    // Pure noise, also starting with the frame start bytes.
    for (int round = 0; round < 2000; ++round) {
        QByteArray noise;
        const int n = int(rng() % 300);
        for (int i = 0; i < n; ++i)
            noise += char(rng());
        if (round % 3 == 0 && noise.size() > 4) {
            noise[0] = char(0x68);
            noise[3] = char(0x68);
            noise[2] = noise[1];
        }
        QVERIFY2(Sound(noise, &why), qPrintable(why + QStringLiteral(": ") + QString::fromLatin1(noise.toHex(' '))));
    }
}

void TstDecoderFuzz::goldenCutAndChanged()
{
    const QStringList files = QDir(DataDir()).entryList({QStringLiteral("*.hex")}, QDir::Files, QDir::Name);
    QVERIFY(!files.isEmpty());
    std::mt19937 rng(2024);
    QString why;
    for (const QString &name : files) {
        QFile f(DataDir() + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = *mbus::ParseHexText(f.readAll());
        for (int n = 0; n <= bytes.size(); ++n)
            QVERIFY2(Sound(bytes.left(n), &why), qPrintable(name + QStringLiteral(" cut at %1: ").arg(n) + why));
        for (int pos = 0; pos < bytes.size(); ++pos) {
            for (int k = 0; k < 4; ++k) {
                QByteArray changed = bytes;
                changed[pos] = char(k < 2 ? (uint8_t(bytes[pos]) ^ (1u << (rng() % 8))) : uint8_t(rng()));
                QVERIFY2(Sound(changed, &why), qPrintable(name + QStringLiteral(" byte %1 changed: ").arg(pos) + why));
            }
        }
    }
}

QTEST_MAIN(TstDecoderFuzz)
#include "tst_decoderfuzz.moc"
