// Tallux M4/M2 port pages against the fake shell: decoder cases on crafted
// answers, write payloads and input checks, commands and monthly values
// against a scripted slave on an in-memory line.
#include "link/mb_sio.h"
#include "codec/separators.h"
#include "pages/m4page.h"
#include "ui/controls.h"
#include "ui/msgbox.h"
#include "support/fakeshell.h"
#include "support/fakeslave.h"
#include "support/telegrams.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Turns hex text into bytes. Spaces are skipped and any non-hex character ends the parse.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// A port answer of length L: header 68 L L 68 08 A 72, ID 12345678, "KBR",
// generation, medium 7, access, status, then zeros; `sets` puts bytes at
// positions ("21=45230100", or "L+2=00" counted from L).
QByteArray answer(int L, uint8_t gen, uint8_t status, const QStringList &sets)
{
    // A long frame is 68 L L 68, then L bytes from the C field on, then the checksum and 16: L+6
    // bytes in all.
    QByteArray f(L + 6, '\0');
    const QByteArray head = hex("68000068080572785634125" "22c");
    f.replace(0, head.size(), head);
    // Writes the L field twice, once into each of its header bytes.
    f[1] = f[2] = char(L);
    f[13] = char(gen);
    f[14] = 7;
    f[16] = char(status);
    for (const QString &s : sets) {
        const QStringList kv = s.split(QLatin1Char('='));
        QString pos = kv.at(0);
        int base = 0;
        // "L" in a position counts from L. With L = 0xBC (188), "L-2" is byte 186; a bare "L" is
        // byte L itself.
        if (pos.startsWith(QLatin1String("L"))) {
            base = L;
            pos = pos.mid(1);
        }
        // toInt() accepts a leading "+" or "-", so "+2" gives 2 and "-10" gives -10.
        const int i = base + (pos.isEmpty() ? 0 : pos.toInt());
        const QByteArray b = QByteArray::fromHex(kv.at(1).toLatin1());
        f.replace(i, b.size(), b);
    }
    f[L + 5] = char(0x16);
    // Returned through tg::Fixed rather than as built.
    return tg::Fixed(f);
}

// Masking off 0x20 ignores the frame-count bit, so both 10 5B and 10 7B count: 0x7B & 0xDF = 0x5B.
bool isReqUd2(const QByteArray &f) { return f.size() == 5 && uint8_t(f[0]) == 0x10 && (uint8_t(f[1]) & 0xDF) == 0x5B; }

} // namespace

class TstM4 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void decode_data();
    void decode();
    void decodeShortAnswerLeavesFieldsEmpty();
    void fractalModeSwitchesBack();
    void fractalBox();
    void sharedValues_data();
    void sharedValues();
    void payload_data();
    void payload();
    void inputChecks_data();
    void inputChecks();
    void readSelectsPortAt254_data();
    void readSelectsPortAt254();
    void commands_data();
    void commands();
    void telegramLengthFollowsCaption();
    void telegramLengthRereadsAfterFailedReset();
    void monthlyValues();
    void manufacturerCheck();
    void readBackAfterWrite();
    void layoutRows();

private:
    // Looks the control up by object name anywhere in the shell's window. Gives null if there is
    // none.
    template <typename T> T *child(const QString &name)
    {
        return m_shell->window().findChild<T *>(name);
    }
    void load(const QByteArray &frame, uint8_t gen, uint8_t status);
    void setUp(TM4Page *page, const QStringList &setup);
    QString value(const QString &desc);

    // m_msg collects the message boxes shown. m_slave answers frames on the in-memory line. m_port
    // holds the four pages by 0-based port index. m_answer is what the slave returns to a REQ_UD2
    // and is replaced per test.
    std::unique_ptr<TMessageRecorder> m_msg;
    std::unique_ptr<FakeSlave> m_slave;
    std::unique_ptr<TFakeShell> m_shell;
    TM4Page *m_port[4] = {};
    QByteArray m_answer;
};

// Fixes the separators once, so every expected text uses '.' for dates and ':' for times.
void TstM4::initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }

void TstM4::init()
{
    m_msg = std::make_unique<TMessageRecorder>();
    m_slave = std::make_unique<FakeSlave>(QStringLiteral("m4"));
    m_shell = std::make_unique<TFakeShell>(m_slave->deviceName());
    // Creates the four port pages inside the shell's window. The loop then files them by
    // portIndex(), so port n is m_port[n - 1].
    TM4Page::CreateAll(*m_shell, &m_shell->window());
    const QList<TM4Page *> pages = m_shell->window().findChildren<TM4Page *>();
    for (TM4Page *p : pages)
        m_port[p->portIndex()] = p;
    m_answer = answer(0x2F, 0x20, 0, {"20=13", "21=45230100"});
    // The lambda reads m_answer when each frame arrives. A test can therefore change the answer
    // after init and before its request.
    m_slave->responder = [this](const QByteArray &f) {
        FakeSlave::Reply r;
        if (isReqUd2(f))
            r.bytes = m_answer;
        else
            r.bytes = FakeSlave::ack();
        return r;
    };
    // Shown (for the focus checks) and painted before any request runs.
    m_shell->window().show();
    QApplication::setActiveWindow(&m_shell->window());
    QVERIFY(QTest::qWaitForWindowExposed(&m_shell->window()));
}

void TstM4::cleanup()
{
    // Releases in the reverse order of creation in init.
    m_shell.reset();
    m_slave.reset();
    m_msg.reset();
}

// Puts the frame straight into the serial object's answer buffer, with generation, status and ID
// text. Decode then runs as after a read, with nothing on the line.
void TstM4::load(const QByteArray &frame, uint8_t gen, uint8_t status)
{
    TMB_Sio &s = m_shell->Sio();
    std::copy(frame.begin(), frame.end(), s.Answer.begin());
    s.AnswerLen = uint16_t(frame.size());
    s.Version = gen;
    s.StatusByte = status;
    s.IdText = QStringLiteral("12345678");
}

// "Name=value" sets a control: line edits by text, check boxes 0/1, combo boxes by index.
void TstM4::setUp(TM4Page *page, const QStringList &setup)
{
    // With the suffix "M4<port>", "ZSt=1234" on port 1 reaches ZStM41_MaskEdit. A line edit is
    // tried first, then a check box, then a combo box.
    const QString suffix = QStringLiteral("M4%1").arg(page->port());
    for (const QString &s : setup) {
        const int eq = int(s.indexOf(QLatin1Char('=')));
        const QString name = s.left(eq), v = s.mid(eq + 1);
        if (auto *e = child<QLineEdit>(name + suffix + QStringLiteral("_MaskEdit"))) {
            // Goes through SetMasked so the text is placed as the input mask expects.
            ctl::SetMasked(e, v);
        } else if (auto *b = child<QCheckBox>(name + suffix + QStringLiteral("_CheckBox"))) {
            b->setChecked(v == QLatin1String("1"));
        } else if (auto *c = child<QComboBox>(name + suffix + QStringLiteral("_ComboBox"))) {
            c->setCurrentIndex(v.toInt());
        } else {
            // QFAIL returns only from this helper. The failure is recorded and the calling test
            // continues.
            QFAIL(qPrintable(QStringLiteral("no control ") + name));
        }
    }
}

// "Name" -> trimmed field text; "Name.enabled", ".checked", ".visible",
// ".index", ".text" -> the property as text.
QString TstM4::value(const QString &desc)
{
    const int dot = int(desc.indexOf(QLatin1Char('.')));
    // Without a dot the property is "text". With "FMM41_CheckBox.visible", name is FMM41_CheckBox
    // and prop is "visible".
    const QString name = dot < 0 ? desc : desc.left(dot);
    const QString prop = dot < 0 ? QStringLiteral("text") : desc.mid(dot + 1);
    QWidget *w = child<QWidget>(name);
    if (!w)
        return QStringLiteral("<no %1>").arg(name);
    if (prop == QLatin1String("enabled"))
        return w->isEnabled() ? "1" : "0";
    if (prop == QLatin1String("visible"))
        return w->isHidden() ? "0" : "1";
    if (auto *b = qobject_cast<QCheckBox *>(w); b && prop == QLatin1String("checked"))
        return b->isChecked() ? "1" : "0";
    // A combo box yields its current index whatever property was asked.
    if (auto *c = qobject_cast<QComboBox *>(w))
        return QString::number(c->currentIndex());
    if (auto *b = qobject_cast<QPushButton *>(w))
        return b->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->inputMask().isEmpty() ? e->text() : ctl::Text(e).trimmed();
    return QStringLiteral("<?>");
}

// ------------------------------------------------------------------ decoder

void TstM4::decode_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("gen");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("expect"); // "Control[.prop]=value"

    // Bytes shared by most rows. Each row adds its own sets, and a later set at the same position
    // overwrites an earlier one.
    const QStringList base = {"5=0b", "14=07", "20=13", "21=45230100", "27=2d0d0f16", "33=1f0c", "37=00010000", "44=1f0c"};
    QTest::newRow("gen 0x20 short, fields")
        << 1 << answer(0x2F, 0x20, 0x88, base + QStringList{"L=71", "L+1=25", "L+2=0a", "L+3=05"}) << 0x20 << 0x88
        << QStringList{"PAdrM41_MaskEdit=11", "IDM41_MaskEdit=12345678", "MedM41_ComboBox=7",
                       "EinM41_ComboBox=19", "ZStM41_MaskEdit=00012345", "AZPM41_MaskEdit=15.06.08_13:45",
                       "StM41_MaskEdit=31.12.00", "StZStM41_MaskEdit=00000100", "NStM41_MaskEdit=31.12.00",
                       "WertM41_MaskEdit=25", "WNennerM41_MaskEdit=10", "WertM41_MaskEdit.enabled=1",
                       "WNennerM41_MaskEdit.enabled=1", "FMM41_CheckBox.visible=0",
                       "SSM41_CheckBox.checked=1", "EerrM41_CheckBox.checked=1", "FreM41_Button.enabled=1",
                       "TAenaM41_CheckBox.checked=1", "TBenaM41_CheckBox.checked=1",
                       "LAM41_CheckBox.checked=1", "TAenaM41_CheckBox.enabled=1",
                       "PI1M41_CheckBox.checked=1", "PI2M41_CheckBox.checked=0", "PI3M41_CheckBox.checked=1",
                       "PI4M41_CheckBox.checked=0", "ZPenaM41_CheckBox.checked=0",
                       "AZPM41_MaskEdit.enabled=0", "NStM41_MaskEdit.enabled=0", "StM41_MaskEdit.enabled=0",
                       "StZStM41_MaskEdit.enabled=0", "Tel41_Button.enabled=0", "MWM41_Button.enabled=0",
                       "EraMWM41_Button.enabled=0", "FabM41_MaskEdit="};
    QTest::newRow("gen 0x17 L 0x2F short")
        << 2 << answer(0x2F, 0x17, 0, base) << 0x17 << 0
        << QStringList{"Tel42_Button=Activate long tel.", "Tel42_Button.enabled=1", "MWM42_Button.enabled=0",
                       "EraMWM42_Button.enabled=0", "FabM42_MaskEdit="};
    QTest::newRow("gen 0x17 L 0x30 long")
        << 2 << answer(0x30, 0x17, 0, base + QStringList{"48=78563412"}) << 0x17 << 0
        << QStringList{"Tel42_Button=Activate short tel.", "MWM42_Button.enabled=1", "EraMWM42_Button.enabled=1",
                       "FabM42_MaskEdit=12345678", "ErrFM42_Edit=", "SwvM42_Edit="};
    // A divider byte of 00 shows as 256, and a multiplier of 05 shows as the single digit 5.
    QTest::newRow("gen 0x12 divider 0 is 256, multiplier one digit")
        << 1 << answer(0x2F, 0x12, 0, base + QStringList{"L+1=05", "L+2=00"}) << 0x12 << 0
        << QStringList{"WNennerM41_MaskEdit=256", "WertM41_MaskEdit=5"};
    // With gen 0x11, bytes 47 and 48 switch on the fractal mode. The multiplier is fixed at 1 and
    // locked, and the divider comes from byte 48.
    QTest::newRow("gen 0x11 fractal divider 10")
        << 3 << answer(0x2F, 0x11, 0, base + QStringList{"47=05", "48=10"}) << 0x11 << 0
        << QStringList{"WertM43_MaskEdit=1", "WertM43_MaskEdit.enabled=0", "WNennerM43_MaskEdit=10",
                       "WNennerM43_MaskEdit.enabled=1", "FMM43_CheckBox.checked=1", "FMM43_CheckBox.visible=1",
                       "SSM43_CheckBox.checked=0", "FreM43_Button.enabled=0", "TAenaM43_CheckBox.enabled=0",
                       "LAM43_CheckBox.checked=0", "EerrM43_CheckBox.checked=0"};
    QTest::newRow("gen 0x11 write protection from flags")
        << 1 << answer(0x2F, 0x11, 0x80, base + QStringList{"47=08", "48=07"}) << 0x11 << 0x80
        << QStringList{"SSM41_CheckBox.checked=1", "WertM41_MaskEdit=7", "WNennerM41_MaskEdit=1",
                       "WNennerM41_MaskEdit.enabled=0", "FMM41_CheckBox.checked=0", "EerrM41_CheckBox.checked=0"};
    QTest::newRow("gen 0x30 no telegram switch")
        << 4 << answer(0x30, 0x30, 0, base) << 0x30 << 0
        << QStringList{"Tel44_Button.enabled=0", "MWM44_Button.enabled=0", "EraMWM44_Button.enabled=0",
                       "FabM44_MaskEdit="};
    // L is 188, so "L-10" fills bytes 178-182 and "L-2" byte 186. The Fab number comes from byte
    // 48 on, low byte first: 01 00 00 00 gives 00000001.
    QTest::newRow("L 188: error flags and software version")
        << 1 << answer(0xBC, 0x18, 0, base + QStringList{"48=01000000", "L-10=35302e3256", "L-2=a5"}) << 0x18 << 0
        << QStringList{"ErrFM41_Edit=A5", "SwvM41_Edit=V2.05", "FabM41_MaskEdit=00000001"};
    // Medium 0x40 is shown as index 64, and VIF 0x22 matches no unit, which leaves the box at -1.
    QTest::newRow("medium 0x40, VIF 0x22")
        << 1 << answer(0x2F, 0x20, 0, base + QStringList{"14=40", "20=22"}) << 0x20 << 0
        << QStringList{"MedM41_ComboBox=64", "EinM41_ComboBox=-1"};
    QTest::newRow("VIF 0x6E HCA, 0x7E any")
        << 1 << answer(0x2F, 0x20, 0, base + QStringList{"20=6e"}) << 0x20 << 0
        << QStringList{"EinM41_ComboBox=32"};
    QTest::newRow("M2 gen 0x42 long")
        << 2 << answer(0xAD, 0x42, 0, base + QStringList{"L=01", "L+1=01", "L+2=01"}) << 0x42 << 0
        << QStringList{"Tel42_Button=Activate short tel.", "WertM42_MaskEdit=1", "ErrFM42_Edit="};
}

void TstM4::decode()
{
    QFETCH(int, port);
    QFETCH(QByteArray, frame);
    QFETCH(int, gen);
    QFETCH(int, status);
    QFETCH(QStringList, expect);
    load(frame, uint8_t(gen), uint8_t(status));
    // Decoder 4 + port is used, so port 1 is decoder 5, matching tab 5 in the layout test.
    QVERIFY(m_shell->Decode(4 + port));
    for (const QString &e : expect) {
        const int eq = int(e.indexOf(QLatin1Char('=')));
        QCOMPARE(value(e.left(eq)), e.mid(eq + 1));
    }
}

void TstM4::decodeShortAnswerLeavesFieldsEmpty()
{
    // Fill the page, then decode an answer that ends after the counter.
    load(answer(0x2F, 0x20, 0, {"21=45230100", "27=2d0d0f16"}), 0x20, 0);
    m_shell->Decode(5);
    QCOMPARE(value("AZPM41_MaskEdit"), QStringLiteral("15.06.08_13:45"));
    // L = 0x16 ends the answer right after the counter. Fields beyond it are blanked, so the clock
    // mask shows only its separators.
    load(answer(0x16, 0x20, 0, {"21=99990000"}), 0x20, 0);
    m_shell->Decode(5);
    QCOMPARE(value("ZStM41_MaskEdit"), QStringLiteral("00009999"));
    QCOMPARE(value("AZPM41_MaskEdit"), QStringLiteral(".  .  _  :"));   // blanks and separators
    QCOMPARE(value("StZStM41_MaskEdit"), QString());
}

void TstM4::fractalModeSwitchesBack()
{
    load(answer(0x2F, 0x11, 0, {"47=01", "48=10"}), 0x11, 0);
    m_shell->Decode(5);
    QCOMPARE(value("WertM41_MaskEdit.enabled"), QStringLiteral("0"));
    // A following answer without the fractal flag unlocks the multiplier with the new value 5 and
    // locks the divider at 1.
    load(answer(0x2F, 0x11, 0, {"47=00", "48=05"}), 0x11, 0);
    m_shell->Decode(5);
    QCOMPARE(value("WertM41_MaskEdit.enabled"), QStringLiteral("1"));
    QCOMPARE(value("WertM41_MaskEdit"), QStringLiteral("5"));
    QCOMPARE(value("WNennerM41_MaskEdit.enabled"), QStringLiteral("0"));
    QCOMPARE(value("WNennerM41_MaskEdit"), QStringLiteral("1"));
}

void TstM4::fractalBox()
{
    load(answer(0x2F, 0x11, 0, {"47=00", "48=25"}), 0x11, 0);
    m_shell->Decode(5);
    QCheckBox *fm = child<QCheckBox>("FMM41_CheckBox");
    // Clicking the box moves the value between the two fields. In fractal mode 25 sits in the
    // divider with the multiplier locked at 1; clicking again reverses this.
    fm->click();
    QCOMPARE(value("WNennerM41_MaskEdit"), QStringLiteral("25"));
    QCOMPARE(value("WNennerM41_MaskEdit.enabled"), QStringLiteral("1"));
    QCOMPARE(value("WertM41_MaskEdit"), QStringLiteral("1"));
    QCOMPARE(value("WertM41_MaskEdit.enabled"), QStringLiteral("0"));
    fm->click();
    QCOMPARE(value("WertM41_MaskEdit"), QStringLiteral("25"));
    QCOMPARE(value("WertM41_MaskEdit.enabled"), QStringLiteral("1"));
    QCOMPARE(value("WNennerM41_MaskEdit"), QStringLiteral("1"));
    QCOMPARE(value("WNennerM41_MaskEdit.enabled"), QStringLiteral("0"));
}

void TstM4::sharedValues_data()
{
    QTest::addColumn<int>("gen");
    QTest::addColumn<bool>("dueDatesShared");
    QTest::newRow("0x14 due dates on every port") << 0x14 << true;
    QTest::newRow("0x15 due dates on its own port") << 0x15 << false;
}

void TstM4::sharedValues()
{
    QFETCH(int, gen);
    QFETCH(bool, dueDatesShared);
    load(answer(0x2F, uint8_t(gen), 0, {"27=2d0d0f16", "33=1f0c", "44=0101"}), uint8_t(gen), 0);
    // Decoder 6 is port 2. The clock is filled on all four pages. Due dates go to every page for
    // gen 0x14 but only to port 2 for 0x15.
    m_shell->Decode(6);
    for (int p = 1; p <= 4; ++p) {
        const QString s = QString::number(p);
        QCOMPARE(value("AZPM4" + s + "_MaskEdit"), QStringLiteral("15.06.08_13:45")); // one clock
        const bool has = p == 2 || dueDatesShared;
        QCOMPARE(value("StM4" + s + "_MaskEdit"), has ? QStringLiteral("31.12.00") : QStringLiteral(".  ."));
        QCOMPARE(value("NStM4" + s + "_MaskEdit"), has ? QStringLiteral("01.01.00") : QStringLiteral(".  ."));
    }
}

// ------------------------------------------------------------------ writing

void TstM4::payload_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("gen");
    QTest::addColumn<int>("address");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QByteArray>("expected");

    const QStringList fields = {"PAdr=5", "ID=12345678", "Med=7", "Ein=19", "ZSt=1234", "Wert=1", "WNenner=1"};
    // Built from the fields: address 05, ID 12345678 low byte first, medium 07, and counter 1234
    // in BCD after 0C 13. Ein index 19 is 0x13 here; rows below map index 32 to 6E and 33 to 7E.
    const QByteArray common = hex("017a05" "077978563412ffffff07" "0c1334120000");
    // The selector 01 7F 01 picks port 2. Gen 0x20 needs it only at 254, gens 0x15 and 0x42 also
    // at a direct address, and gen 0x11 never.
    QTest::newRow("port 2 at 254, gen 0x20: selector, flags 0x01")
        << 2 << 0x20 << 254 << fields << hex("017f01") + common + hex("0f010101");
    QTest::newRow("port 2 at 5, gen 0x20: no selector")
        << 2 << 0x20 << 5 << fields << common + hex("0f010101");
    QTest::newRow("port 2 at 5, gen 0x15: selector")
        << 2 << 0x15 << 5 << fields << hex("017f01") + common + hex("0f010101");
    QTest::newRow("port 2 at 5, gen 0x42: selector")
        << 2 << 0x42 << 5 << fields << hex("017f01") + common + hex("0f010101");
    QTest::newRow("port 2 at 254, gen 0x11: no selector, old flags")
        << 2 << 0x11 << 254 << fields << common + hex("0f020113");
    QTest::newRow("gen 0x11 port 3 fractal divider 10")
        << 3 << 0x11 << 254 << fields + QStringList{"FM=1", "Wert=1", "WNenner=10"} << common + hex("0f051013");
    QTest::newRow("gen 0x11 fractal divider 100 keeps the low byte")
        << 1 << 0x11 << 5 << fields + QStringList{"FM=1", "WNenner=100"} << common + hex("0f010013");
    // A divider of 256 is written as 00, the same byte that decodes to 256.
    QTest::newRow("gen 0x18 port 1 tariff A, long pulse, 5 / 256")
        << 1 << 0x18 << 5 << fields + QStringList{"TAena=1", "LA=1", "Wert=5", "WNenner=256"}
        << common + hex("0f500500");
    QTest::newRow("gen 0x20 tariff B, 25 / 255")
        << 4 << 0x20 << 5 << fields + QStringList{"TBena=1", "Wert=25", "WNenner=255"} << common + hex("0f2325ff");
    QTest::newRow("HCA gen 0x11: VIF 0x6E twice")
        << 1 << 0x11 << 5 << fields + QStringList{"Ein=32"}
        << hex("017a05" "077978563412ffffff07" "0c6e34120000" "0f00016e");
    QTest::newRow("Any VIF gen 0x20")
        << 1 << 0x20 << 5 << fields + QStringList{"Ein=33"}
        << hex("017a05" "077978563412ffffff07" "0c7e34120000" "0f000101");
    // Only with ZPena checked do the clock record (04 6D) and the due date (42 6C) enter the
    // payload.
    QTest::newRow("time unlocked: clock and next due date")
        << 1 << 0x20 << 5 << fields + QStringList{"ZPena=1", "AZP=15.06.08_13:45", "NSt=31.12.99"}
        << common + hex("046d2d0d0f16" "426c7fcc" "0f000101");
    QTest::newRow("time locked: neither record")
        << 1 << 0x20 << 5 << fields + QStringList{"AZP=15.06.08_13:45", "NSt=31.12.99", "ZPena=0"}
        << common + hex("0f000101");
}

void TstM4::payload()
{
    QFETCH(int, port);
    QFETCH(int, gen);
    QFETCH(int, address);
    QFETCH(QStringList, setup);
    QFETCH(QByteArray, expected);
    TM4Page *page = m_port[port - 1];
    setUp(page, setup);
    // Builds the bytes without sending anything. The hex comparison gives a readable difference on
    // failure.
    const TPayload p = page->BuildWritePayload(uint8_t(gen), uint8_t(address));
    QVERIFY2(!p.isError(), qPrintable(p.text()));
    QCOMPARE(p.data().toHex(' '), expected.toHex(' '));
}

void TstM4::inputChecks_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");

    // Each row appends one override. setUp applies entries in order, so the later value for the
    // same field wins.
    const QStringList ok = {"PAdr=5", "ID=12345678", "ZSt=1234", "Wert=1", "WNenner=1", "Ein=19"};
    QTest::newRow("address blank") << ok + QStringList{"PAdr="} << "PAdrM41_MaskEdit"
                                   << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("address 251") << ok + QStringList{"PAdr=251"} << "PAdrM41_MaskEdit"
                                 << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("counter blank") << ok + QStringList{"ZSt="} << "ZStM41_MaskEdit" << "Empty counter!";
    QTest::newRow("ID blank") << ok + QStringList{"ID="} << "IDM41_MaskEdit" << "Empty ID number!";
    QTest::newRow("multiplier blank") << ok + QStringList{"Wert="} << "WertM41_MaskEdit"
                                      << "Multiplicator (nominator) not set!";
    QTest::newRow("divider blank") << ok + QStringList{"WNenner="} << "WNennerM41_MaskEdit"
                                   << "Multiplicator (denominator) not set!";
    QTest::newRow("divider 0") << ok + QStringList{"WNenner=0"} << "WNennerM41_MaskEdit"
                               << "Multiplicator (denominator) too big! Valid range 1..256";
    QTest::newRow("divider 257") << ok + QStringList{"WNenner=257"} << "WNennerM41_MaskEdit"
                                 << "Multiplicator (denominator) too big! Valid range 1..256";
    QTest::newRow("clock empty") << ok + QStringList{"ZPena=1", "AZP=", "NSt=01.01.09"} << "AZPM41_MaskEdit"
                                 << "Invalid or empty current timepoint!";
    QTest::newRow("clock month 13") << ok + QStringList{"ZPena=1", "AZP=01.13.09_10:00", "NSt=01.01.09"}
                                    << "AZPM41_MaskEdit" << "Invalid or empty current timepoint!";
    QTest::newRow("next due day 00") << ok + QStringList{"ZPena=1", "AZP=01.01.09_24:60", "NSt=00.01.09"}
                                     << "NStM41_MaskEdit" << "Invalid or empty next due-date!";
    // An empty field name marks a row that must write successfully.
    QTest::newRow("divider 256 passes") << ok + QStringList{"WNenner=256"} << "" << "";
}

void TstM4::inputChecks()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, field);
    QFETCH(QString, text);
    // The page is shown so the focus can move to the failing field.
    m_shell->ShowTab(5, true);
    QApplication::setActiveWindow(&m_shell->window());
    setUp(m_port[0], setup);
    // The address field's text is three characters wide, hence the padded "  5".
    m_shell->addressText = QStringLiteral("  5");
    const int before = int(m_slave->frames.size());
    const bool ok = m_port[0]->Write();
    const QList<TRecordingMessageService::Message> shown = m_msg->take();
    if (field.isEmpty()) {
        QVERIFY(ok);
        QVERIFY(shown.isEmpty());
        // A passing write sends exactly one frame; a refused one sends none.
        QCOMPARE(m_slave->frames.size(), before + 1);
        return;
    }
    QVERIFY(!ok);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().caption, QStringLiteral("Cancelling Write after input error"));
    QCOMPARE(shown.first().text, text);
    QCOMPARE(m_slave->frames.size(), before);   // nothing sent
    // The refusal must put the focus on the field that failed.
    QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), field);
    QVERIFY(child<QPushButton>("WriteM41_Button")->isEnabled());
}

// ------------------------------------------------------------------ requests

void TstM4::readSelectsPortAt254_data()
{
    QTest::addColumn<int>("gen");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("frames");
    // At 254, gen 0x20 selects port 3 by 01 7F 02, while gen 0x11 uses 0F 02. The REQ_UD2 checksum
    // is 5B + FE = 0x159, which gives 59.
    QTest::newRow("gen 0x20 port 3 at 254") << 0x20 << "254"
                                            << QStringList{"68 06 06 68 73 FE 51 01 7F 02 44 16 ", "10 5B FE 59 16 "};
    QTest::newRow("gen 0x11 port 3 at 254") << 0x11 << "254"
                                            << QStringList{"68 05 05 68 73 FE 51 0F 02 D3 16 ", "10 5B FE 59 16 "};
    // A direct address needs no selection. The single REQ_UD2 to 0x0C has checksum 7B + 0C = 87.
    QTest::newRow("port 3 at 12: no selection") << 0x20 << " 12" << QStringList{"10 7B 0C 87 16 "};
}

void TstM4::readSelectsPortAt254()
{
    QFETCH(int, gen);
    QFETCH(QString, address);
    QFETCH(QStringList, frames);
    m_shell->Sio().Version = uint8_t(gen);
    m_shell->addressText = address;
    m_answer = answer(0x2F, uint8_t(gen), 0, {"21=45230100"});
    QVERIFY(m_port[2]->Read());
    QCOMPARE(m_shell->sentFrames(), frames);
    QCOMPARE(value("ZStM43_MaskEdit"), QStringLiteral("00012345"));
    // The shown generation is upper-case hex: 0x20 gives "20" and 0x11 gives "11".
    QCOMPARE(m_shell->generation, QString::number(gen, 16).toUpper());
}

void TstM4::commands_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("address");
    // Each entry covers the bytes from the CI field up to the checksum, with the header and
    // trailer cut off.
    QTest::addColumn<QStringList>("userData"); // CI and data of each SND_UD / application reset, in order

    QTest::newRow("write protect") << 2 << "SSM42_ButtonClick" << "255" << QStringList{"51 0F 55"};
    QTest::newRow("freeze") << 3 << "FreM43_ButtonClick" << "  7" << QStringList{"54"};
    QTest::newRow("erase monthly values") << 4 << "EraMWM44_ButtonClick" << "254"
                                          << QStringList{"51 01 7F 03", "50 80"};
    QTest::newRow("M2") << 1 << "M2_ButtonClick" << "  9"
                        << QStringList{"51 0F 77", "51 0F AA 55 00 00", "51 01 7F 00"};
    QTest::newRow("M4") << 1 << "M4_ButtonClick" << "  9" << QStringList{"51 0F 99", "51 0F AA 55 00 01"};
}

void TstM4::commands()
{
    QFETCH(int, port);
    QFETCH(QString, handler);
    QFETCH(QString, address);
    QFETCH(QStringList, userData);
    Q_UNUSED(port);
    m_shell->addressText = address;
    // Stores the address, which the variant buttons then use.
    QVERIFY(m_shell->ValidateWriteAddress()); // the variant buttons use the address last set
    QVERIFY(m_shell->CallHandler(handler));
    QStringList got;
    for (const QByteArray &f : m_slave->frames) {
        // Byte 5, the A field, must be the typed address. mid(6, size - 8) drops 68 L L 68 C A and
        // the checksum with 16.
        QCOMPARE(uint8_t(f[5]), uint8_t(address.trimmed().toInt()));
        got << FakeSlave::hex(f.mid(6, f.size() - 8));
    }
    QCOMPARE(got, userData);
    QVERIFY(m_msg->messages.isEmpty());
}

void TstM4::telegramLengthFollowsCaption()
{
    // Short telegram: the click sends sub-code 0x30 and reads the port again.
    load(answer(0x2F, 0x18, 0, {}), 0x18, 0);
    m_shell->Decode(6);
    QCOMPARE(value("Tel42_Button"), QStringLiteral("Activate long tel."));
    m_answer = answer(0xBC, 0x18, 0, {"48=01000000"});
    m_shell->addressText = QStringLiteral("254");
    QVERIFY(m_shell->CallHandler("Tel42_ButtonClick"));
    // Switching to long sends selection, application reset 50 30, selection again, then REQ_UD2.
    // The reset checksum is 53 + FE + 50 + 30 = 0x1D1, which gives D1.
    QCOMPARE(m_shell->sentFrames(), QStringList({"68 06 06 68 73 FE 51 01 7F 01 43 16 ", "68 04 04 68 53 FE 50 30 D1 16 ",
                                                 "68 06 06 68 73 FE 51 01 7F 01 43 16 ", "10 5B FE 59 16 "}));
    QCOMPARE(value("Tel42_Button"), QStringLiteral("Activate short tel."));
    m_shell->memo.clear();
    m_answer = answer(0x2F, 0x18, 0, {});
    QVERIFY(m_shell->CallHandler("Tel42_ButtonClick"));
    // From long back to short, the reset carries 20 instead of 30.
    QCOMPARE(m_shell->sentFrames().at(1), QStringLiteral("68 04 04 68 53 FE 50 20 C1 16 "));
    QCOMPARE(value("Tel42_Button"), QStringLiteral("Activate long tel."));
}

void TstM4::telegramLengthRereadsAfterFailedReset()
{
    // The reset is not acknowledged: reported, and the port is read all the same.
    load(answer(0x2F, 0x18, 0, {}), 0x18, 0);
    m_shell->Decode(6);
    m_shell->addressText = QStringLiteral("254");
    // Frames with CI 0x50 at byte 6 get a line error instead of an acknowledgement. Everything
    // else is answered as in init.
    m_slave->responder = [this](const QByteArray &f) {
        FakeSlave::Reply r;
        if (isReqUd2(f))
            r.bytes = m_answer;
        else if (f.size() > 6 && uint8_t(f[6]) == 0x50)
            r.lineError = 4;   // parity error instead of the acknowledgement
        else
            r.bytes = FakeSlave::ack();
        return r;
    };
    m_shell->CallHandler("Tel42_ButtonClick");
    // The failed reset raises exactly one message. The port is still read, so the last frame is a
    // REQ_UD2 and the counter is filled.
    QCOMPARE(m_msg->take().size(), 1);
    QVERIFY(isReqUd2(m_slave->frames.last()));
    QCOMPARE(value("ZStM42_MaskEdit"), QStringLiteral("00012345"));
}

void TstM4::monthlyValues()
{
    // Newest value dated 01.02.09 (February 2009); values 0..14 in 0.01 m^3 (VIF 0x14).
    QStringList sets = {"65=2112"};
    // Record k starts at byte 69 + 7k as 14 kk 00 00 00, with k+1 as two BCD digits. For example,
    // k = 0 writes 14 01 00 00 00 at 69, shown as 000000.01 m^3.
    for (int k = 0; k < 15; ++k)
        sets << QStringLiteral("%1=14").arg(69 + 7 * k) + QStringLiteral("%1").arg(k + 1, 2, 10, QLatin1Char('0'))
                    + QStringLiteral("000000");
    m_answer = answer(0xAD, 0x18, 0, sets);
    m_shell->addressText = QStringLiteral("  5");
    QVERIFY(m_shell->CallHandler("MWM41_ButtonClick"));
    QCOMPARE(m_shell->listCaption, QStringLiteral("Monthly values"));
    const QStringList &l = m_shell->listLines;
    // The heading, an empty line, and 15 values. The oldest, 01.12.07, is fourteen months before
    // the newest, 01.02.09.
    QCOMPARE(l.size(), 17);
    QCOMPARE(l.at(0), QStringLiteral("Monthly start values ascending to 01.02.09"));
    QCOMPARE(l.at(1), QString());
    QCOMPARE(l.at(2), QStringLiteral("000000.01 m^3   01.12.07_00:00"));
    QCOMPARE(l.at(3), QStringLiteral("000000.02 m^3   01.01.08_00:00"));
    QCOMPARE(l.at(16), QStringLiteral("000000.15 m^3   01.02.09_00:00"));
    QVERIFY(child<QPushButton>("MWM41_Button")->isEnabled());

    // A short telegram shows no list and leaves the button off.
    m_shell->listLines.clear();
    // An answer of L 0x2F lacks the monthly records, so the list stays empty and the button is
    // turned off.
    m_answer = answer(0x2F, 0x18, 0, {});
    QVERIFY(m_shell->CallHandler("MWM41_ButtonClick"));
    QVERIFY(m_shell->listLines.isEmpty());
    QVERIFY(!child<QPushButton>("MWM41_Button")->isEnabled());
}

void TstM4::manufacturerCheck()
{
    QLineEdit *man = child<QLineEdit>("M24Man_MaskEdit");
    m_shell->addressText = QStringLiteral("  9");
    QVERIFY(m_shell->ValidateWriteAddress());
    ctl::SetMasked(man, QStringLiteral("AB"));
    // "AB" has only two letters and is refused before anything is sent. Lower-case "abc" is
    // accepted and goes out in a single frame.
    QVERIFY(m_shell->CallHandler("M24Man_ButtonClick"));
    QCOMPARE(m_msg->messages.size(), 1);
    QCOMPARE(m_msg->messages.first().caption, QStringLiteral("Cancelling Write after input error"));
    QCOMPARE(m_msg->messages.first().text, QStringLiteral("Manufacturer code with 3 uppercase letters !"));
    QVERIFY(m_slave->frames.isEmpty());
    ctl::SetMasked(man, QStringLiteral("abc"));
    QVERIFY(m_shell->CallHandler("M24Man_ButtonClick"));
    QCOMPARE(m_shell->sentFrames(), QStringList{"68 09 09 68 73 09 51 0F AA 55 01 43 04 23 16 "});
}

void TstM4::readBackAfterWrite()
{
    setUp(m_port[0], {"PAdr=5", "ID=12345678", "ZSt=1234", "Wert=1", "WNenner=1", "Ein=19"});
    m_shell->addressText = QStringLiteral("  5");
    // With autoReadout off a write is one frame. With it on, two more follow, ending in a REQ_UD2
    // whose answer refills the counter.
    m_shell->autoReadout = false;
    QVERIFY(m_port[0]->Write());
    QCOMPARE(m_slave->frames.size(), 1);
    m_shell->autoReadout = true;
    QVERIFY(m_port[0]->Write());
    QCOMPARE(m_slave->frames.size(), 3);
    QVERIFY(isReqUd2(m_slave->frames.last()));
    QCOMPARE(value("ZStM41_MaskEdit"), QStringLiteral("00012345"));
}

void TstM4::layoutRows()
{
    // Rows of the port page from top to bottom, each read left to right.
    m_shell->ShowTab(5, true);
    m_shell->tabs().setCurrentWidget(m_shell->TabSheet(5));
    QVERIFY(QTest::qWaitForWindowExposed(&m_shell->window()));
    const QList<QStringList> rows = {
        {"PAdrM41_Label", "PAdrM41_MaskEdit", "IDM41_Label", "IDM41_MaskEdit"},
        {"MedM41_Label", "MedM41_ComboBox", "EinM41_Label", "EinM41_ComboBox"},
        {"ZStM41_Label", "ZStM41_MaskEdit", "WertM41_Label", "WertM41_MaskEdit", "WNennerM41_Label",
         "WNennerM41_MaskEdit", "FMM41_CheckBox"},
        {"AZPM41_Label", "AZPM41_MaskEdit", "ZPenaM41_CheckBox", "PCAZPM41_Button"},
        {"StM41_Label", "StM41_MaskEdit", "NStM41_Label", "NStM41_MaskEdit"},
        {"StZStM41_Label", "StZStM41_MaskEdit", "FabM41_Label", "FabM41_MaskEdit"},
        {"ErrFM41_Label", "ErrFM41_Edit", "SwvM41_Label", "SwvM41_Edit"},
        {"SSM41_CheckBox", "EerrM41_CheckBox", "TAenaM41_CheckBox", "TBenaM41_CheckBox", "LAM41_CheckBox"},
        {"PI1M41_CheckBox", "PI2M41_CheckBox", "PI3M41_CheckBox", "PI4M41_CheckBox", "PIM41_Label"},
        {"ReadM41_Button", "WriteM41_Button", "SSM41_Button", "FreM41_Button"},
        {"Tel41_Button", "MWM41_Button", "EraMWM41_Button"},
    };
    // Holds the bottom of the previous row's first widget. Each row's first widget must start
    // below it.
    int previousTop = -1;
    for (const QStringList &row : rows) {
        QRect last;
        for (const QString &name : row) {
            QWidget *w = child<QWidget>(name);
            QVERIFY2(w && w->isVisible(), qPrintable(name));
            const QRect g(w->mapTo(&m_shell->window(), QPoint(0, 0)), w->size());
            if (!last.isNull()) {
                // A widget must start at or right of the previous one's right edge and overlap it
                // vertically, so each row reads left to right.
                QVERIFY2(g.left() >= last.right(), qPrintable(name + " right of the one before"));
                QVERIFY2(g.top() < last.bottom() && g.bottom() > last.top(), qPrintable(name + " in the same row"));
            } else {
                QVERIFY2(g.top() > previousTop, qPrintable(name + " below the row before"));
                previousTop = g.bottom();
            }
            last = g;
        }
    }
}

// QTEST_MAIN creates the QApplication the widgets need.
QTEST_MAIN(TstM4)
#include "tst_m4.moc"
