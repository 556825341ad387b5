// Identification of a device from manufacturer, version and L field:
// the table search alone and the full identification with the rules.
#include "shell/core/identify.h"

#include <QtTest>

class TstIdentify : public QObject {
    Q_OBJECT
private slots:
    void identify_data();
    void identify();
    void tableShape();
};

// Each row gives the manufacturer, version and L field, then the kind from the table search alone
// and the kind from the full identification with the rules. 0 means no kind.
void TstIdentify::identify_data()
{
    QTest::addColumn<QString>("manuf");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("lField");
    QTest::addColumn<int>("byTable");
    QTest::addColumn<int>("expected");

    // Version and L are narrowed to uint8_t only in identify(), so every value here stays within
    // 0..255.
    auto row = [](const char *tag, const char *m, int v, int l, int t, int e) {
        QTest::newRow(tag) << QString::fromLatin1(m) << v << l << t << e;
    };

    // Table entries, compared on the version's high nibble.
    row("M1", "KBR", 0x08, 0x1B, 1, 1);
    row("OptoCom", "KST", 0x01, 0x49, 2, 2);
    // Raising L by one gives no match, so this entry compares L exactly.
    row("OptoCom other L", "KST", 0x01, 0x4A, 0, 0);
    // Version 0x05 finds kind 3, whose own answer carries version 0x01; both have high nibble 0.
    row("Kundo pulse, nibble", "KST", 0x05, 0x20, 3, 3);
    // L 0x00 and 0xFF both give kind 4, so this entry ignores L. Varo4 below with L 0x99 does the
    // same.
    row("M4 KBR any L", "KBR", 0x12, 0x00, 4, 4);
    row("M4 KBR L FF", "KBR", 0x1E, 0xFF, 4, 4);
    row("M2", "KBR", 0x4F, 0x10, 5, 5);
    row("NDWH", "NZR", 0x01, 0x1D, 6, 6);
    row("Varo4", "KBR", 0x31, 0x99, 7, 7);
    row("Quenta4", "KBR", 0x20, 0x13, 8, 8);
    row("SX642", "NEO", 0x20, 0x4A, 9, 9);
    row("WZ M-Bus", "NZR", 0x01, 0x3F, 10, 10);
    row("EHZ", "EMH", 0x09, 0x36, 11, 11);
    row("Kundo cooling", "KST", 0x0A, 0x1B, 12, 12);
    row("BLMi", "BEC", 0x0C, 0x36, 13, 13);
    row("ENDYS RS", "END", 0x02, 0x1C, 14, 14);
    row("G20", "KST", 0x10, 0x49, 15, 15);
    row("TMP-A", "EMT", 0x01, 0x2C, 16, 16);
    row("Modularis", "NZR", 0x01, 0x34, 17, 17);
    row("U118x", "GMC", 0x01, 0x4D, 18, 18);
    row("U12/13 table", "GMC", 0x0A, 0x36, 19, 19);
    row("CS/M-Bus", "KBR", 0x90, 0x29, 20, 20);
    row("Falcon", "ELS", 0x0A, 0x4B, 21, 21);
    row("ENDYS AN", "END", 0x11, 0x13, 22, 22);
    row("ENDYS ANI", "END", 0x44, 0x1C, 23, 23);
    row("cma10", "ELV", 0x01, 0x4D, 24, 24);
    row("TMP-F", "ELS", 0x04, 0xF2, 29, 29);
    row("Falcon MJ", "ELR", 0xFF, 0x4D, 30, 30);
    // Lower-case kbr matches nothing, neither in the table nor in any rule.
    row("manufacturer is case-sensitive", "kbr", 0x08, 0x1B, 0, 0);

    // Rule 1: "ELV" version ranges; the L list applies to 0x46..0x4F.
    row("r1 V 02", "ELV", 0x02, 0x10, 0, 24);
    row("r1 V 03 gap", "ELV", 0x03, 0x10, 0, 0);
    row("r1 V 14", "ELV", 0x14, 0x10, 0, 24);
    row("r1 V 1F", "ELV", 0x1F, 0x10, 0, 24);
    row("r1 V 20 gap", "ELV", 0x20, 0x10, 0, 0);
    row("r1 V 28", "ELV", 0x28, 0x10, 0, 24);
    row("r1 V 3B", "ELV", 0x3B, 0x10, 0, 24);
    row("r1 V 3C gap", "ELV", 0x3C, 0x10, 0, 0);
    // Inside 0x46..0x4F, L must be on the list: 0x88 and 0x8E pass, 0x4E does not.
    row("r1 V 46 L 88", "ELV", 0x46, 0x88, 0, 24);
    row("r1 V 4F L 8E", "ELV", 0x4F, 0x8E, 0, 24);
    row("r1 V 46 L 4E", "ELV", 0x46, 0x4E, 0, 0);
    // Rules 2 and 3: ENDYS.
    row("r2", "END", 0x10, 0x14, 0, 22);
    row("r2 other L", "END", 0x10, 0x15, 0, 0);
    row("r3 V 43", "END", 0x43, 0x73, 0, 23);
    row("r3 V F0", "END", 0xF0, 0x73, 0, 23);
    row("r3 V 42", "END", 0x42, 0x73, 0, 0);
    // Rules 4 and 5: TMP-A.
    row("r4 ELS V 2", "ELS", 0x02, 0x2C, 0, 16);
    row("r4 ELS V 3", "ELS", 0x03, 0x2C, 0, 0);
    row("r5 EMT", "EMT", 0x02, 0xE0, 0, 16);
    row("r5 ELS", "ELS", 0x02, 0xE0, 0, 16);
    row("r5 EMT V 1", "EMT", 0x01, 0xE0, 0, 0);
    // Rule 6: Falcon.
    row("r6 L DD", "ELS", 0x0A, 0xDD, 0, 21);
    row("r6 V 20 L 88", "ELS", 0x20, 0x88, 0, 21);
    // These rows record which rule wins where several could apply. ELS with L 0x51 is a Falcon at
    // version 0x0A but a Falcon MJ at 0x05. ELS 0x09 with L 0xDD passes rule 6 by and reaches
    // TMP-F.
    row("r6 before r7", "ELS", 0x0A, 0x51, 0, 21);
    row("r6 V 09 falls to r8", "ELS", 0x09, 0xDD, 0, 29);
    // Rule 7: Falcon MJ.
    row("r7 HON", "HON", 0x00, 0x0F, 0, 30);
    row("r7 FFF", "FFF", 0x33, 0xFC, 0, 30);
    row("r7 before r8", "ELS", 0x05, 0x51, 0, 30);
    row("r7 other L", "HON", 0x00, 0x10, 0, 0);
    // Rule 8: TMP-F.
    row("r8 L 50 excluded", "ELS", 0x05, 0x50, 0, 0);
    row("r8 L CE excluded", "ELS", 0x05, 0xCE, 0, 0);
    row("r8 V 0F", "ELS", 0x0F, 0x10, 0, 29);
    row("r8 V 10", "ELS", 0x10, 0x10, 0, 0);
    // Rule 9: GMC U12/13.
    row("r9", "GMC", 0x0A, 0x10, 0, 19);
    row("r9 V 09", "GMC", 0x09, 0x10, 0, 0);
    // Rules 10 and 11: Modularis.
    row("r10 NZR", "NZR", 0x0F, 0x51, 0, 17);
    row("r10 NZR V 10", "NZR", 0x10, 0x51, 0, 0);
    row("r10 WZG", "WZG", 0x00, 0x51, 0, 17);
    row("r10 RAM L 50", "RAM", 0x00, 0x50, 0, 0);
    row("r11 WZG", "WZG", 0x05, 0x34, 0, 17);
    row("r11 RAM", "RAM", 0x0F, 0x34, 0, 17);
    // Rule 12: MEH, bit 4 of the version.
    row("r12 V 10", "MEH", 0x10, 0x10, 0, 25);
    row("r12 V F0", "MEH", 0xF0, 0x10, 0, 25);
    row("r12 V 0F", "MEH", 0x0F, 0x10, 0, 0);
    row("r12 V 20", "MEH", 0x20, 0x10, 0, 0);
    // Rule 13: MAD.
    row("r13 V 33", "MAD", 0x33, 0x10, 0, 28);
    row("r13 V 3F", "MAD", 0x3F, 0x10, 0, 28);
    row("r13 V 32", "MAD", 0x32, 0x10, 0, 0);
    row("r13 V 40", "MAD", 0x40, 0x10, 0, 0);
    // Rules 14 and 15: any manufacturer with L 0x2F.
    row("r14 V 12", "XYZ", 0x12, 0x2F, 0, 4);
    row("r14 V 1F FFF", "FFF", 0x1F, 0x2F, 0, 4);
    row("r14 V 11", "XYZ", 0x11, 0x2F, 0, 0);
    row("r14 L 30", "XYZ", 0x12, 0x30, 0, 0);
    row("r15 V 40", "XYZ", 0x40, 0x2F, 0, 5);
    row("r15 V 4F", "XYZ", 0x4F, 0x2F, 0, 5);
    row("r15 V 50", "XYZ", 0x50, 0x2F, 0, 0);
    // Rule 16 overrides the table and earlier rules.
    row("r16 V 5", "KST", 0x05, 0x1C, 0, 1);
    // The table search alone finds 14 here, but the full identification returns 1. Version 0x07
    // lies outside rule 16.
    row("r16 over table", "END", 0x05, 0x1C, 14, 1);
    row("r16 over rule 1", "ELV", 0x06, 0x1C, 0, 1);
    row("r16 V 7", "KST", 0x07, 0x1C, 0, 0);
    // Rule 17: any "NEO" is an SX642, also over rule 16.
    row("r17", "NEO", 0x99, 0x10, 0, 9);
    // A rule-16 answer from NEO still gives 9.
    row("r17 over r16", "NEO", 0x05, 0x1C, 0, 9);
    // Rules 18 and 19.
    row("r18 V 29", "LSE", 0x29, 0x10, 0, 27);
    row("r18 V 2F", "LSE", 0x2F, 0x10, 0, 27);
    row("r18 V 28", "LSE", 0x28, 0x10, 0, 0);
    row("r18 V 30", "LSE", 0x30, 0x10, 0, 0);
    // L plays no part here: 0x10 and 0x2F both give 31 within versions 0x50..0x5F.
    row("r19 V 50", "KBR", 0x50, 0x10, 0, 31);
    row("r19 V 5F", "KBR", 0x5F, 0x2F, 0, 31);
    row("r19 V 60", "KBR", 0x60, 0x10, 0, 0);
    row("r19 V A0", "KBR", 0xA0, 0x10, 0, 0);
}

void TstIdentify::identify()
{
    QFETCH(QString, manuf);
    QFETCH(int, version);
    QFETCH(int, lField);
    QFETCH(int, byTable);
    QFETCH(int, expected);
    // Checking the table search first shows both values on rows where the rules change the result.
    QCOMPARE(IdentifyByTable(manuf, uint8_t(version), uint8_t(lField)), byTable);
    QCOMPARE(IdentifyDevice(manuf, uint8_t(version), uint8_t(lField)), expected);
}

void TstIdentify::tableShape()
{
    // Names are labels of at most 15 characters; manufacturers three letters.
    for (const TIdentEntry &e : IdentificationTable()) {
        // The size counts the UTF-16 units of the decoded name, so an umlaut counts once.
        QVERIFY(QString::fromUtf8(e.name).size() <= 15);
        QCOMPARE(QString::fromLatin1(e.manufacturer).size(), 3);
    }
    // Entry 11's label holds a non-ASCII letter, which only decodes to this text if the names are
    // stored as UTF-8.
    QCOMPARE(QString::fromUtf8(IdentificationTable()[11].name), QStringLiteral("Kundo K\u00e4lte"));
}

// No QApplication is needed, since identification uses only the strings and bytes passed in.
QTEST_APPLESS_MAIN(TstIdentify)
#include "tst_identify.moc"
