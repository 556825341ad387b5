// The port family as data: the pure port decoder and the monthly-values list
// on golden telegrams (tests/data/m4, tests/data/m2w) for the four-port and
// the M2W layout, the port tables and the read selector. No widgets.
#include "codec/answerview.h"
#include "codec/separators.h"
#include "pages/m2w.h"
#include "pages/m4page.h"
#include "support/telegrams.h"

#include <QtTest>

namespace {

// "Control[.text|.index|.checked|.enabled|.visible]=value"; "!Control[.prop]"
// for no row at all.
void compareRows(const TRows &r, const QStringList &expect)
{
    for (const QString &e : expect) {
        // An entry starting with '!' asserts that the decoder produced no row at all for that
        // control and property; it has no '=' part, so eq goes unused for it.
        const bool absent = e.startsWith(QLatin1Char('!'));
        // Splits at the first '='. For example, "MedM42_ComboBox.index=7" gives desc
        // "MedM42_ComboBox.index", name "MedM42_ComboBox", prop "index" and the expected value
        // "7".
        const int eq = int(e.indexOf(QLatin1Char('=')));
        const QString desc = absent ? e.mid(1) : e.left(eq);
        const int dot = int(desc.indexOf(QLatin1Char('.')));
        const QString name = dot < 0 ? desc : desc.left(dot);
        // With no dot the entry checks the Text property. "PAdrM42_MaskEdit=11" therefore compares
        // the shown text.
        const QString prop = dot < 0 ? QStringLiteral("text") : desc.mid(dot + 1);
        // Any suffix other than the four listed also maps to TProp::Text.
        const TProp p = prop == QLatin1String("index")     ? TProp::Index
                        : prop == QLatin1String("checked") ? TProp::Checked
                        : prop == QLatin1String("enabled") ? TProp::Enabled
                        : prop == QLatin1String("visible") ? TProp::Visible
                                                           : TProp::Text;
        // The decoded rows are looked up by control name and property. An empty optional means the
        // decoder wrote nothing for that pair.
        const std::optional<QVariant> v = r.value(name, p);
        if (absent) {
            QVERIFY2(!v, qPrintable(e));
            continue;
        }
        // A missing row is reported with desc alone, so the failure message names the control and
        // property that were expected.
        QVERIFY2(v, qPrintable(QStringLiteral("no row for ") + desc));
        // Renders the value the way the expectation strings are written: text unchanged, an index
        // as a decimal number, and checked, enabled and visible as "1" or "0".
        const QString got = p == TProp::Text    ? v->toString()
                            : p == TProp::Index ? QString::number(v->toInt())
                                                : QString(v->toBool() ? "1" : "0");
        // The whole entry is rebuilt and compared as one string, so a mismatch prints the expected
        // and the decoded value side by side, for example "WertM42_MaskEdit.enabled=0" against
        // "…=1".
        QCOMPARE(desc + QLatin1Char('=') + got, e);
    }
}

// Runs the port decoder on one golden telegram. The link header is read from the same AnswerView
// that is handed to DecodePort, and port is the 1-based number used in the control names.
TRows decodeFile(const QString &file, const TPortLayout &layout, int port)
{
    const QByteArray frame = tg::Load(file);
    const AnswerView a(frame);
    return DecodePort(layout, port, a, TLinkHeader::FromFrame(a));
}

} // namespace

// Each private slot is one Qt Test case, and each *_data slot supplies the rows for the slot of
// the same name without the suffix.
class TstM4Table : public QObject {
    Q_OBJECT
private slots:
    // Runs once before all cases. Every expected text in this file, such as "15.06.08_13:45" or
    // "000010.01 m^3", is written with '.' and ':' as set here.
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void goldenFilesPresent();
    void decode_data();
    void decode();
    void truncatedAnswerLeavesFieldsEmpty();
    void monthlyLines_data();
    void monthlyLines();
    void readSelector_data();
    void readSelector();
    void tables_data();
    void tables();
    void portNames_data();
    void portNames();
};

void TstM4Table::goldenFilesPresent()
{
    // Exactly four telegrams must exist under m4. Adding or removing a golden file means changing
    // this count.
    QCOMPARE(tg::Files(QStringLiteral("m4")).size(), 4);
    for (const QString &f : tg::Files(QStringLiteral("m4"))) {
        const QByteArray frame = tg::Load(f);
        QVERIFY2(frame.size() > 6 && frame == tg::Fixed(frame), qPrintable(f)); // L and checksum right
    }
}

// The columns are the telegram file, the layout choice (M2W or four-port), the 1-based port
// number, and the expectation strings in the syntax compareRows parses.
void TstM4Table::decode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("m2w");
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("expect");

    // Absence is checked per property. Here Tel42_Button has a row for enabled but none for its
    // text, and FabM42 has an empty text row while ErrFM42 has no row. Due dates are filled only
    // for port 2's own controls, so StM41 is absent.
    QTest::newRow("gen 0x20 port 2 short: PortParamBlock, status, own due dates")
        << "m4/gen20_port2_short.hex" << false << 2
        << QStringList{"PAdrM42_MaskEdit=11", "IDM42_MaskEdit=12345678", "MedM42_ComboBox.index=7",
                       "EinM42_ComboBox.index=19", "ZStM42_MaskEdit=00012345", "WertM42_MaskEdit=25",
                       "WertM42_MaskEdit.enabled=1", "WNennerM42_MaskEdit=10", "WNennerM42_MaskEdit.enabled=1",
                       "AZPM41_MaskEdit=15.06.08_13:45", "AZPM42_MaskEdit=15.06.08_13:45",
                       "AZPM44_MaskEdit=15.06.08_13:45", "StM42_MaskEdit=31.12.08", "NStM42_MaskEdit=31.12.09",
                       "!StM41_MaskEdit", "!NStM43_MaskEdit", "StZStM42_MaskEdit=00000100",
                       "SSM42_CheckBox.checked=1", "EerrM42_CheckBox.checked=1", "FMM42_CheckBox.visible=0",
                       "FreM42_Button.enabled=1", "TAenaM42_CheckBox.checked=1", "TBenaM42_CheckBox.checked=1",
                       "LAM42_CheckBox.checked=1", "LAM42_CheckBox.enabled=1", "PI1M42_CheckBox.checked=1",
                       "PI2M42_CheckBox.checked=0", "PI3M42_CheckBox.checked=1", "PI4M42_CheckBox.checked=0",
                       "ZPenaM42_CheckBox.checked=0", "AZPM42_MaskEdit.enabled=0", "StZStM42_MaskEdit.enabled=0",
                       "Tel42_Button.enabled=0", "!Tel42_Button", "MWM42_Button.enabled=0",
                       "EraMWM42_Button.enabled=0", "FabM42_MaskEdit=", "!ErrFM42_Edit", "!SwvM42_Edit"};
    // In this long telegram the telegram button offers the switch back to the short one, and the
    // fabrication number equals the ID, 26000001.
    QTest::newRow("gen 0x17 port 1 long: telegram switch, fabrication number")
        << "m4/gen17_port1_long.hex" << false << 1
        << QStringList{"PAdrM41_MaskEdit=3", "IDM41_MaskEdit=26000001", "EinM41_ComboBox.index=20",
                       "ZStM41_MaskEdit=00102030", "AZPM43_MaskEdit=01.02.09_08:30", "Tel41_Button=Activate short tel.",
                       "Tel41_Button.enabled=1", "MWM41_Button.enabled=1", "EraMWM41_Button.enabled=1",
                       "FabM41_MaskEdit=26000001", "ErrFM41_Edit=", "SwvM41_Edit=", "WertM41_MaskEdit=1",
                       "WNennerM41_MaskEdit=1", "LAM41_CheckBox.checked=1", "TAenaM41_CheckBox.checked=0",
                       "SSM41_CheckBox.checked=0", "PI1M41_CheckBox.checked=0"};
    // For this generation the decoded due dates also land on the other ports' controls (StM41,
    // StM44) but the due-date counter does not (StZStM41 absent). The value text keeps its leading
    // blank, " 1", and the value field is disabled while the divider stays enabled.
    QTest::newRow("gen 0x11 port 3: old flags, fractal, due dates on every port")
        << "m4/gen11_port3_fractal.hex" << false << 3
        << QStringList{"PAdrM43_MaskEdit=13", "MedM43_ComboBox.index=8", "EinM43_ComboBox.index=32",
                       "ZStM43_MaskEdit=00000777", "FMM43_CheckBox.checked=1", "FMM43_CheckBox.visible=1",
                       "WertM43_MaskEdit= 1", "WertM43_MaskEdit.enabled=0", "WNennerM43_MaskEdit=10",
                       "WNennerM43_MaskEdit.enabled=1", "SSM43_CheckBox.checked=1", "EerrM43_CheckBox.checked=0",
                       "FreM43_Button.enabled=0", "TAenaM43_CheckBox.enabled=0", "TAenaM43_CheckBox.checked=0",
                       "TBenaM43_CheckBox.enabled=0", "LAM43_CheckBox.enabled=0", "PI1M43_CheckBox.checked=0",
                       "StM41_MaskEdit=31.12.08", "StM44_MaskEdit=31.12.08", "NStM42_MaskEdit=31.12.09",
                       "StZStM43_MaskEdit=00000700", "!StZStM41_MaskEdit", "Tel43_Button.enabled=0"};
    // The ID and the counter keep hex digits ("1234ABCD", "005F3412") rather than being rejected,
    // and the divider goes past one byte, reaching 256.
    QTest::newRow("gen 0x18 port 4, L 188: hex digits kept, error flags, version, divider 256")
        << "m4/gen18_port4_version.hex" << false << 4
        << QStringList{"PAdrM44_MaskEdit=250", "IDM44_MaskEdit=1234ABCD", "ZStM44_MaskEdit=005F3412",
                       "WNennerM44_MaskEdit=256", "WertM44_MaskEdit=1", "PI4M44_CheckBox.checked=1",
                       "PI1M44_CheckBox.checked=0", "ErrFM44_Edit=A5", "SwvM44_Edit=V2.05",
                       "FabM44_MaskEdit=26000004", "Tel44_Button=Activate short tel.", "AZPM41_MaskEdit=24.12.25_12:00"};
    // M2W names carry "WM2" plus the port number. The two '!' entries check that neither an M4
    // clock name nor a third-port name appears.
    QTest::newRow("M2W layout port 1: positions 36 further, ID from the records, own length rule")
        << "m2w/port1_short.hex" << true << 1
        << QStringList{"PAdrWM21_MaskEdit=60", "IDWM21_MaskEdit=52100001", "MedWM21_ComboBox.index=7",
                       "ZStWM21_MaskEdit=00023456", "WertWM21_MaskEdit=5", "WNennerWM21_MaskEdit=256",
                       "StZStWM21_MaskEdit=00020000", "TelWM21_Button=Activate long tel.", "TelWM21_Button.enabled=1",
                       "MWWM21_Button.enabled=0", "NStWM21_CheckBox.checked=0", "NStWM21_MaskEdit.enabled=0",
                       "!AZPWM23_MaskEdit", "!AZPM41_MaskEdit"};
    QTest::newRow("M2W layout port 2, long telegram: version block")
        << "m2w/port2_long.hex" << true << 2
        << QStringList{"PAdrWM22_MaskEdit=61", "IDWM22_MaskEdit=52100002", "TelWM22_Button=Activate short tel.",
                       "FabWM22_MaskEdit=26040002", "ErrFWM22_Edit=21", "SwvWM22_Edit=W2.00"};
}

// Checking that the file loads first makes a missing golden file fail here, rather than as a long
// run of row mismatches.
void TstM4Table::decode()
{
    QFETCH(QString, file);
    QFETCH(bool, m2w);
    QFETCH(int, port);
    QFETCH(QStringList, expect);
    QVERIFY(!tg::Load(file).isEmpty());
    compareRows(decodeFile(file, m2w ? M2WPortLayout() : M4PortLayout(), port), expect);
}

// left(25) keeps only the first 25 bytes. The counter is still decoded, while the later fields
// must still get rows, with empty text or unchecked boxes, instead of vanishing.
// "AZPM41_MaskEdit=" requires that row to exist.
void TstM4Table::truncatedAnswerLeavesFieldsEmpty()
{
    // The answer ends after the counter: the later positions are absent.
    QByteArray frame = tg::Load("m4/gen20_port2_short.hex").left(25);
    const AnswerView a(frame);
    const TRows r = DecodePort(M4PortLayout(), 2, a, TLinkHeader::FromFrame(a));
    compareRows(r, {"ZStM42_MaskEdit=00012345", "AZPM41_MaskEdit=", "StZStM42_MaskEdit=", "StM42_MaskEdit=",
                    "WertM42_MaskEdit=", "WNennerM42_MaskEdit=", "TAenaM42_CheckBox.checked=0"});
}

void TstM4Table::monthlyLines_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("lines"); // the first three and the last; empty: no list
    // December 2007 through February 2009 is 15 months (1 + 12 + 2). With the title and the blank
    // line that makes the 17 lines checked below; October 2024 through December 2025 is also 15.
    QTest::newRow("reference February 2009: December 2007 .. February 2009")
        << "m4/gen17_port1_long.hex"
        << QStringList{"Monthly start values ascending to 01.02.09", "", "000010.01 m^3   01.12.07_00:00",
                       "000010.15 m^3   01.02.09_00:00"};
    QTest::newRow("reference December 2025, 1 l")
        << "m4/gen18_port4_version.hex"
        << QStringList{"Monthly start values ascending to 01.12.25", "", "00002000 l   01.10.24_00:00",
                       "00002014 l   01.12.25_00:00"};
    // A short telegram yields an empty list, and the test then only checks that the result is
    // empty.
    QTest::newRow("short telegram: no list") << "m4/gen20_port2_short.hex" << QStringList{};
}

void TstM4Table::monthlyLines()
{
    QFETCH(QString, file);
    QFETCH(QStringList, lines);
    const QByteArray frame = tg::Load(file);
    // Only the layout and the whole answer are passed, with no port number.
    const QStringList got = PortMonthlyLines(M4PortLayout(), AnswerView(frame));
    if (lines.isEmpty()) {
        QVERIFY(got.isEmpty());
        return;
    }
    QCOMPARE(got.size(), 17);
    // The four chosen lines are compared as one list, so a failure shows all four at once.
    QCOMPARE((QStringList{got.at(0), got.at(1), got.at(2), got.at(16)}), lines);
}

// The columns are the generation byte, the port index, and the exact selector bytes. Generation
// 0x11 gives two bytes and the later generations give three, the last being the port index.
void TstM4Table::readSelector_data()
{
    QTest::addColumn<int>("generation");
    QTest::addColumn<int>("portIndex");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("0x11: 0F p") << 0x11 << 2 << QByteArray::fromHex("0f02");
    QTest::newRow("0x12: 01 7F p") << 0x12 << 2 << QByteArray::fromHex("017f02");
    QTest::newRow("0x42: 01 7F p") << 0x42 << 0 << QByteArray::fromHex("017f00");
}

void TstM4Table::readSelector()
{
    QFETCH(int, generation);
    QFETCH(int, portIndex);
    QFETCH(QByteArray, bytes);
    // Both sides are compared as space-separated hex, so a mismatch prints readable bytes.
    QCOMPARE(PortReadSelector(uint8_t(generation), portIndex).toHex(' '), bytes.toHex(' '));
}

// tab is the table's tab number. The present names must appear in this relative order, though
// others may sit between them. Each hidden name must be in the table and flagged hidden, and each
// absent name must not be in the table at all.
void TstM4Table::tables_data()
{
    QTest::addColumn<bool>("m2w");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("present");  // in table order
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QStringList>("absent");
    // Only M4 port 1 carries the adapter controls, all four of them hidden. M4_Button and
    // M24Man_Button are checked only through the hidden list, which also proves they are present.
    QTest::newRow("M4 port 1")
        << false << 1 << 5
        << QStringList{"PAdrM41_MaskEdit", "IDM41_MaskEdit", "MedM41_ComboBox", "EinM41_ComboBox", "ZStM41_MaskEdit",
                       "WertM41_MaskEdit", "WNennerM41_MaskEdit", "FMM41_CheckBox", "AZPM41_MaskEdit",
                       "ZPenaM41_CheckBox", "PCAZPM41_Button", "StM41_MaskEdit", "NStM41_MaskEdit",
                       "StZStM41_MaskEdit", "FabM41_MaskEdit", "ErrFM41_Edit", "SwvM41_Edit", "SSM41_CheckBox",
                       "PI4M41_CheckBox", "PIM41_Label", "ReadM41_Button", "Tel41_Button", "EraMWM41_Button",
                       "M2_Button", "M24Man_MaskEdit"}
        << QStringList{"M2_Button", "M4_Button", "M24Man_Button", "M24Man_MaskEdit"}
        << QStringList{"NStM41_CheckBox"};
    QTest::newRow("M4 port 3: no adapter buttons")
        << false << 3 << 7 << QStringList{"PAdrM43_MaskEdit", "Tel43_Button", "EraMWM43_Button"} << QStringList{}
        << QStringList{"M2_Button", "M24Man_MaskEdit"};
    // The M2W table has NStWM22_CheckBox, while the M4 table for port 1 must not have
    // NStM41_CheckBox.
    QTest::newRow("M2W port 2")
        << true << 2 << 40
        << QStringList{"PAdrWM22_MaskEdit", "NStWM22_MaskEdit", "NStWM22_CheckBox", "StZStWM22_MaskEdit",
                       "TelWM22_Button"}
        << QStringList{"FMWM22_CheckBox", "ZPenaWM22_CheckBox", "PCAZPWM22_Button", "TBenaWM22_CheckBox",
                       "PI3WM22_CheckBox", "PI4WM22_CheckBox"}
        << QStringList{"M2_Button"};
}

void TstM4Table::tables()
{
    QFETCH(bool, m2w);
    QFETCH(int, port);
    QFETCH(int, tab);
    QFETCH(QStringList, present);
    QFETCH(QStringList, hidden);
    QFETCH(QStringList, absent);
    const TPageTable &t = PortTable(m2w ? M2WPortLayout() : M4PortLayout(), port);
    QCOMPARE(t.tab, tab);
    QStringList names;
    QStringList hiddenNames;
    for (const pt::Control &c : t.controls) {
        // A name appearing twice in one table fails here, naming the duplicate.
        QVERIFY2(!names.contains(c.name), qPrintable(c.name)); // every name once
        names << c.name;
        if (c.isHidden)
            hiddenNames << c.name;
    }
    // indexOf gives -1 for a missing name, which never exceeds last (at least -1), so a missing
    // name fails just as one out of order does.
    qsizetype last = -1;
    for (const QString &p : present) {
        const qsizetype at = names.indexOf(p);
        QVERIFY2(at > last, qPrintable(p)); // present, in this order
        last = at;
    }
    for (const QString &h : hidden)
        QVERIFY2(hiddenNames.contains(h), qPrintable(h));
    for (const QString &a : absent)
        QVERIFY2(!names.contains(a), qPrintable(a));
    // The same table object serves the page for the program's run.
    QCOMPARE(&PortTable(m2w ? M2WPortLayout() : M4PortLayout(), port), &t);
}

// The columns are the port count of the layout, the mark that precedes the port number in each
// control name, and the telegram button's name prefix.
void TstM4Table::portNames_data()
{
    QTest::addColumn<bool>("m2w");
    QTest::addColumn<int>("ports");
    QTest::addColumn<QString>("mark");     // before the port number in a name
    QTest::addColumn<QString>("telegram"); // the telegram button's name before the port number
    QTest::newRow("M4") << false << 4 << "M4" << "Tel4";
    // For example, "PAdrWM22_MaskEdit" has stem "PAdrWM22", which ends with "WM2" plus "2".
    QTest::newRow("M2W") << true << 2 << "WM2" << "TelWM2";
}

void TstM4Table::portNames()
{
    // The names are listed by hand for every port: each one carries its own
    // port's number, and no two ports share one.
    QFETCH(bool, m2w);
    QFETCH(int, ports);
    QFETCH(QString, mark);
    QFETCH(QString, telegram);
    const TPortLayout &l = m2w ? M2WPortLayout() : M4PortLayout();
    QCOMPARE(l.ports(), ports);
    const QStringList adapter = {"M2_Button", "M4_Button", "M24Man_Button", "M24Man_MaskEdit"};
    // seen spans all ports, so a name shared between two ports fails on the second port as well as
    // a name repeated within one.
    QSet<QString> seen;
    for (int port = 1; port <= ports; ++port) {
        const QString own = mark + QString::number(port), tel = telegram + QString::number(port);
        for (const pt::Control &c : PortTable(l, port).controls) {
            QVERIFY2(!seen.contains(c.name), qPrintable(c.name));
            seen.insert(c.name);
            // The adapter controls are exempt from the naming rule only in M4 port 1's table.
            if (port == 1 && !m2w && adapter.contains(c.name))
                continue;
            // The stem is everything before the last '_'. "Tel41_Button" gives "Tel41", which does
            // not end with "M41", so the telegram button needs the separate equality check.
            const QString stem = c.name.left(c.name.lastIndexOf(QLatin1Char('_')));
            QVERIFY2(stem.endsWith(own) || stem == tel, qPrintable(c.name));
        }
    }
}

// This file uses the standard Qt Test main, unlike the other two, which build a TApplication.
QTEST_MAIN(TstM4Table)
#include "tst_m4table.moc"
