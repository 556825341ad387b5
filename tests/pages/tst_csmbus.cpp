// CS/M-Bus converter page without widgets: the decoder on the golden
// telegrams of tests/data/csmbus, the unit byte rule and the lists.
#include "codec/answerview.h"
#include "codec/tables.h"
#include "pages/csmbus.h"
#include "support/telegrams.h"

#include <QtTest>

class TstCsMbus : public QObject {
    Q_OBJECT
private slots:
    void decode_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("texts");   // PAdr, ID, Fab, Timo, IV, LR, Status
        QTest::addColumn<QList<int>>("indexes");  // Med, Baud, Unit
        QTest::addColumn<QString>("flags");       // SS, EEErr, LErr, RdErr, Busy
        // Each row pairs a telegram file with the decoded texts, combo indexes and flag string, in
        // the column orders noted above; a flag character is '1' for a checked box.
        QTest::newRow("automatic unit") << "csmbus/automatic.hex"
                                        << QStringList{"60", "46000001", "21070815", "20", "15", "7", "00"}
                                        << QList<int>{4, 0, 24} << "00000";
        // The row name gives the raw baud 7 and medium 27. The expected indexes 0 and 26 pin how
        // Decode maps them, and 26 is the last entry of the medium list checked in lists().
        QTest::newRow("forced 10 m^3, all flags, baud 7 -> 0, medium 27 -> 26")
            << "csmbus/forced.hex" << QStringList{"250", "12345678", "1234ABCD", "255", "0", "255", "F1"}
            << QList<int>{26, 0, 23} << "11111";
        // Unit index 24 is the last unit entry, "automatical", which is also the index
        // UnitIndexOfByte gives for 0x98.
        QTest::newRow("unit byte 0x98 is automatic")
            << "csmbus/unit98.hex" << QStringList{"1", "00000000", "00000000", "1", "1", "0", "10"}
            << QList<int>{25, 6, 24} << "00010";
    }
    void decode()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, indexes);
        const QByteArray frame = tg::Load(file);
        // Stops on an absent or unreadable file before the decoder is handed an empty frame.
        QVERIFY(!frame.isEmpty());
        const AnswerView a(frame);
        const TRows r = csmbus::Decode(a, TLinkHeader::FromFrame(a));
        QStringList got;
        // A missing row reads as "?", so an absent field fails the comparison instead of
        // dereferencing an empty result.
        for (const char *name : {"PAdrCSMB_MaskEdit", "IDCSMB_MaskEdit", "FabCSMB_MaskEdit", "TimoCSMB_MaskEdit",
                                 "IVCSMB_MaskEdit", "LRCSMB_StaticText", "StatusCSMB_Edit"})
            got << r.value(QString::fromLatin1(name)).value_or(QStringLiteral("?")).toString();
        QCOMPARE(got, texts);
        QList<int> idx;
        for (const char *name : {"MedCSMB_ComboBox", "BaudCSMB_ComboBox", "UnitCSMB_ComboBox"})
            idx << r.value(QString::fromLatin1(name), TProp::Index).value_or(-2).toInt();
        QCOMPARE(idx, indexes);
        QString flags;
        for (const char *name : {"SSCSMB_CheckBox", "EEErrCSMB_CheckBox", "LErrCSMB_CheckBox", "RdErrCSMB_CheckBox",
                                 "BusyCSMB_CheckBox"})
            flags += r.value(QString::fromLatin1(name), TProp::Checked).value_or(false).toBool() ? '1' : '0';
        QTEST(flags, "flags");
        // The two numbers are locked after every read.
        QCOMPARE(r.value("EnaIDCSMB_CheckBox", TProp::Checked)->toBool(), false);
        QCOMPARE(r.value("EnaFabCSMB_CheckBox", TProp::Checked)->toBool(), false);
        QCOMPARE(r.value("IDCSMB_MaskEdit", TProp::Enabled)->toBool(), false);
        QCOMPARE(r.value("FabCSMB_MaskEdit", TProp::Enabled)->toBool(), false);
    }

    // The settings are found from the end of the frame, whatever its length.
    void positionsCountFromTheEnd()
    {
        // Four bytes are inserted at offset 37, yet every expected value equals the "automatic
        // unit" row. The decoder therefore must not read the settings at fixed offsets from the
        // start of the frame.
        QByteArray f = tg::Load("csmbus/automatic.hex");
        f.insert(37, tg::Hex("01FD1700"));   // one more record before the converter's block
        const QByteArray frameBytes = tg::Fixed(f);
        const AnswerView a(frameBytes);
        const TRows r = csmbus::Decode(a, TLinkHeader::FromFrame(a));
        QCOMPARE(r.value("TimoCSMB_MaskEdit")->toString(), QStringLiteral("20"));
        QCOMPARE(r.value("IVCSMB_MaskEdit")->toString(), QStringLiteral("15"));
        QCOMPARE(r.value("LRCSMB_StaticText")->toString(), QStringLiteral("7"));
        QCOMPARE(r.value("UnitCSMB_ComboBox", TProp::Index)->toInt(), 24);
    }

    // The rows probe the edges. 0x80..0x97 select indexes 0..23 (0x86 gives 6, "1 kWh"), while
    // 0x7F and below and 0x98 and above fall to 24, "automatical".
    void unitByte_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("index");
        QTest::newRow("0x00") << 0x00 << 24;
        QTest::newRow("0x7F") << 0x7F << 24;
        QTest::newRow("0x80") << 0x80 << 0;
        QTest::newRow("0x86") << 0x86 << 6;
        QTest::newRow("0x97") << 0x97 << 23;
        QTest::newRow("0x98") << 0x98 << 24;
        QTest::newRow("0xFF") << 0xFF << 24;
    }
    void unitByte()
    {
        QFETCH(int, byte);
        QFETCH(int, index);
        QCOMPARE(csmbus::UnitIndexOfByte(uint8_t(byte)), index);
    }

    void unitIndexToByte()
    {
        // Index i maps to 0x80 + i, so 23 gives 0x97. Index 24 and the -1 of an unselected box
        // both give 0x00, which UnitIndexOfByte reads back as 24.
        QCOMPARE(int(csmbus::UnitByteOfIndex(0)), 0x80);
        QCOMPARE(int(csmbus::UnitByteOfIndex(23)), 0x97);
        QCOMPARE(int(csmbus::UnitByteOfIndex(24)), 0x00);
        QCOMPARE(int(csmbus::UnitByteOfIndex(-1)), 0x00);
        // Round trip over all 25 unit entries, including 24 through 0x00.
        for (int i = 0; i <= 24; ++i)
            QCOMPARE(csmbus::UnitIndexOfByte(csmbus::UnitByteOfIndex(i)), i);
    }

    void lists()
    {
        // Rates are right-aligned to five characters: index 0 is 300 and index 6 is 19200.
        QCOMPARE(csmbus::BaudList(), (QStringList{"  300", "  600", " 1200", " 2400", " 4800", " 9600", "19200"}));
        const QStringList units = csmbus::UnitList();
        QCOMPARE(units.size(), 25);
        QCOMPARE(units.first(), QStringLiteral("0.001 Wh"));
        QCOMPARE(units.value(6), QStringLiteral("1 kWh"));
        QCOMPARE(units.value(15), QStringLiteral("10000 kJ"));
        QCOMPARE(units.value(22), QStringLiteral("1 m^3"));
        QCOMPARE(units.last(), QStringLiteral("automatical"));
        const QStringList media = csmbus::MediumList();
        QCOMPARE(media.size(), 27);
        QCOMPARE(media.value(9), QStringLiteral("Compressed Air"));
        QCOMPARE(media.mid(16, 5), (QStringList{"Reserved 1", "Reserved 2", "Reserved 3", "Reserved 4", "Reserved 5"}));
        QCOMPARE(media.mid(21), (QStringList{"Hot water", "Cold water", "Cold-/Hotwater", "Pressure", "A/D converter",
                                             "Reserved"}));
    }
};

QTEST_MAIN(TstCsMbus)
#include "tst_csmbus.moc"
