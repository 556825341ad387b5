// Tallux M2W: the radio-page decoder on golden telegrams, the key codec and
// the radio payload; the port pages' decoder and payloads through the port
// family with the M2W layout.
#include "pages/codec/answerview.h"
#include "pages/codec/codecs.h"
#include "pages/m2w.h"
#include "support/telegrams.h"

#include <QtTest>

namespace {
QByteArray hex(const char *t) { return QByteArray::fromHex(t); }
}

class TstM2W : public QObject {
    Q_OBJECT
private slots:
    void radioDecode_data();
    void radioDecode();
    void keyBytes_data();
    void keyBytes();
    void radioPayload_data();
    void radioPayload();
};

void TstM2W::radioDecode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("interval");
    QTest::addColumn<int>("encryption");
    QTest::addColumn<bool>("input1");
    QTest::addColumn<bool>("input2");
    QTest::addColumn<QString>("clock");
    QTest::addColumn<bool>("tariff");
    QTest::addColumn<bool>("longPulse");
    QTest::newRow("port 1: T1, 0900 s, Mode 7, tariff")
        << "m2w/port1_short.hex" << 1 << "0900" << 2 << true << true
        << DateTimeFieldText(QDateTime(QDate(2026, 3, 15), QTime(13, 45))) << true << false;
    QTest::newRow("port 2: C1, 0010 s, Mode 5, long pulse sampling")
        << "m2w/port2_long.hex" << 2 << "0010" << 1 << false << true
        << DateTimeFieldText(QDateTime(QDate(2026, 7, 1), QTime(8, 30))) << false << true;
}

void TstM2W::radioDecode()
{
    QFETCH(QString, file);
    const QByteArray frame = tg::Load(file);
    QVERIFY(!frame.isEmpty());
    const AnswerView a(frame);
    const TRows r = DecodeM2WRadio(a, TLinkHeader::FromFrame(a));
    QCOMPARE(r.value("IDWMMB_MaskEdit")->toString(), QStringLiteral("52000001"));
    QTEST(r.value("MOWM_ComboBox", TProp::Index)->toInt(), "mode");
    QTEST(r.value("TIWM_MaskEdit")->toString(), "interval");
    QTEST(r.value("EMWM_ComboBox", TProp::Index)->toInt(), "encryption");
    QTEST(r.value("P1WM_CheckBox", TProp::Checked)->toBool(), "input1");
    QTEST(r.value("P2WM_CheckBox", TProp::Checked)->toBool(), "input2");
    QTEST(r.value("AZPWM_MaskEdit")->toString(), "clock");
    QTEST(r.value("TenaWM_CheckBox", TProp::Checked)->toBool(), "tariff");
    QTEST(r.value("LAWM_CheckBox", TProp::Checked)->toBool(), "longPulse");
    // The key is never filled from an answer.
    QVERIFY(!r.value("KWM_MaskEdit").has_value());
}

void TstM2W::keyBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("key"); // empty: refused
    QTest::newRow("32 hex digits in the order typed")
        << "00112233445566778899AABBCCDDEEFF" << hex("00112233445566778899aabbccddeeff");
    QTest::newRow("lower case") << "00112233445566778899aabbccddeeff" << hex("00112233445566778899aabbccddeeff");
    QTest::newRow("blank pairs add nothing, 15 bytes left: refused")
        << "  112233445566778899AABBCCDDEEFF" << QByteArray();
    QTest::newRow("not hex") << "0011223344556677889XAABBCCDDEEFF" << QByteArray();
    QTest::newRow("half a pair") << "0 112233445566778899AABBCCDDEEFF" << QByteArray();
    QTest::newRow("blank") << QString(32, ' ') << QByteArray();
}

void TstM2W::keyBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, key);
    const auto got = M2WKeyBytes(text);
    QCOMPARE(got.value_or(QByteArray()), key);
}

void TstM2W::radioPayload_data()
{
    QTest::addColumn<bool>("withId");
    QTest::addColumn<bool>("withClock");
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("keyAt");
    const QByteArray head = hex("01000052 522c 50 37 000000 07");
    const QByteArray body = hex("01fd1b03" "017c0a") + QByteArray("edoM-suBMw") + hex("01" "0afd3c0009");
    QTest::newRow("Mode 7, T1, 900 s, both inputs, nothing unlocked")
        << false << false << false << head + body + hex("0f100500") << -1;
    QTest::newRow("with ID, clock and key")
        << true << true << true
        << head + hex("0cf800 99887766") + body + hex("046d2d0d4f33" "0dfd1910")
               + hex("00112233445566778899aabbccddeeff") + hex("0f100500")
        << 12 + 7 + 23 + 6 + 4;
}

void TstM2W::radioPayload()
{
    QFETCH(bool, withId);
    QFETCH(bool, withClock);
    QFETCH(bool, withKey);
    QFETCH(QByteArray, expected);
    QFETCH(int, keyAt);
    TM2WRadio r;
    r.headerId4 = DigitsToBcd(QStringLiteral("52000001"), 8);
    r.encryption = 7;
    if (withId)
        r.newId4 = hex("99887766");
    r.inputs = 3;
    r.mode = 1;
    r.interval2 = DigitsToBcd(QStringLiteral(" 900"), 4);
    if (withClock)
        r.clock4 = hex("2d0d4f33");
    if (withKey)
        r.key16 = hex("00112233445566778899aabbccddeeff");
    r.portBlock = hex("100500");
    int at = -2;
    QCOMPARE(M2WRadioPayload(r, &at).toHex(), expected.toHex());
    QCOMPARE(at, keyAt);
}

QTEST_GUILESS_MAIN(TstM2W)
#include "tst_m2w.moc"
