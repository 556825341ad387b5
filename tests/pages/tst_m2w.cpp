// Tallux M2W: the radio-page decoder on golden telegrams, the key codec and
// the radio payload; the port pages' decoder and payloads through the port
// family with the M2W layout.
#include "link/mb_sio.h"
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "codec/separators.h"
#include "pages/m2w.h"
#include "ui/controls.h"
#include "ui/msgbox.h"
#include "support/fakeshell.h"
#include "support/telegrams.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

namespace {
// QByteArray::fromHex skips characters that are not hex digits, so the grouped literals below may
// hold blanks between fields.
QByteArray hex(const char *t) { return QByteArray::fromHex(t); }
}

// Qt Test calls init and cleanup around every test function, the pure decoder and codec tests
// included, so each one gets a fresh fake shell with the M2W pages and a new message recorder.
class TstM2W : public QObject {
    Q_OBJECT
private slots:
    void radioDecode_data();
    void radioDecode();
    void keyBytes_data();
    void keyBytes();
    void radioPayload_data();
    void radioPayload();

    // Port pages against the fake shell.
    void init();
    void cleanup();
    void portDecode_data();
    void portDecode();
    void lengthCaption_data();
    void lengthCaption();
    void portPayload_data();
    void portPayload();
    void portChecks_data();
    void portChecks();

private:
    void load(const QByteArray &frame);
    // Finds a widget of the shell window by object name. It returns null when the name is missing
    // or the widget has another type, and value() and the tests rely on that.
    template <typename T> T *child(const QString &name)
    {
        return m_shell->window().findChild<T *>(name);
    }
    QString value(const QString &desc);
    std::unique_ptr<TFakeShell> m_shell;
    std::unique_ptr<TMessageRecorder> m_msg;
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
    // Both rows decode golden telegram files; mode and encryption are compared as the radio page's
    // combo indexes, the interval as field text.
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
    // If the file cannot be read the frame is empty, so this check stops the row before decoding
    // nothing.
    const QByteArray frame = tg::Load(file);
    QVERIFY(!frame.isEmpty());
    const AnswerView a(frame);
    // The decoder returns rows keyed by widget name. value() with a property yields an optional
    // that is empty when the decoder set nothing for that widget.
    const TRows r = DecodeM2WRadio(a, TLinkHeader::FromFrame(a));
    // Both files carry the same radio ID, so it is not a column.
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
    // Each row gives the key text and the 16 bytes expected, in the order typed.
    QTest::newRow("32 hex digits in the order typed")
        << "00112233445566778899AABBCCDDEEFF" << hex("00112233445566778899aabbccddeeff");
    QTest::newRow("lower case") << "00112233445566778899aabbccddeeff" << hex("00112233445566778899aabbccddeeff");
    // Two leading blanks form a pair that adds no byte, leaving 15 bytes where 16 are needed.
    QTest::newRow("blank pairs add nothing, 15 bytes left: refused")
        << "  112233445566778899AABBCCDDEEFF" << QByteArray();
    QTest::newRow("not hex") << "0011223344556677889XAABBCCDDEEFF" << QByteArray();
    // A pair of one digit and a blank is refused, unlike a pair of two blanks.
    QTest::newRow("half a pair") << "0 112233445566778899AABBCCDDEEFF" << QByteArray();
    QTest::newRow("blank") << QString(32, ' ') << QByteArray();
}

void TstM2W::keyBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, key);
    // A refused key comes back as an empty optional, which is mapped to an empty array to match
    // the refused rows.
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
    // head and body are shared by both rows; the optional records go between or after them as each
    // row unlocks them.
    const QByteArray head = hex("01000052 522c 50 37 000000 07");
    // The second row's key offset, 12 + 7 + 23 + 6 + 4 = 52, counts the bytes before the key: 12
    // of head, 7 of the new ID record, 23 of body, 6 of the clock record and 4 after it. Without a
    // key the offset is -1.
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
    // The eight ID digits become four bytes that must match the first four bytes of head.
    r.headerId4 = DigitsToBcd(QStringLiteral("52000001"), 8);
    r.encryption = 7;
    if (withId)
        r.newId4 = hex("99887766");
    r.inputs = 3;
    r.mode = 1;
    // The interval is given as a four-digit field text with a leading blank.
    r.interval2 = DigitsToBcd(QStringLiteral(" 900"), 4);
    if (withClock)
        r.clock4 = hex("2d0d4f33");
    if (withKey)
        r.key16 = hex("00112233445566778899aabbccddeeff");
    r.portBlock = hex("100500");
    // Starts at -2, a value neither row expects, so the compare proves that M2WRadioPayload wrote
    // the offset.
    int at = -2;
    QCOMPARE(M2WRadioPayload(r, &at).toHex(), expected.toHex());
    QCOMPARE(at, keyAt);
}

// ------------------------------------------------------------------ port pages

void TstM2W::init()
{
    // Sets the separators in init, so each test function body starts with '.' and ':'.
    SetSeparators(QLatin1Char('.'), QLatin1Char(':'));
    m_msg = std::make_unique<TMessageRecorder>();
    m_shell = std::make_unique<TFakeShell>(QStringLiteral("mem:m2wpages"));
    CreateM2WPages(*m_shell, &m_shell->window());
    m_shell->window().show();
    QApplication::setActiveWindow(&m_shell->window());
    // Waits until the window is exposed before any test reads or changes its widgets.
    QVERIFY(QTest::qWaitForWindowExposed(&m_shell->window()));
}

void TstM2W::cleanup()
{
    // The shell is destroyed before the message recorder.
    m_shell.reset();
    m_msg.reset();
}

// Fills the shell's serial buffer as if the frame had just arrived: the raw bytes and length, plus
// the version, status, ID and manufacturer parsed from the frame's header, which the decoders
// read.
void TstM2W::load(const QByteArray &frame)
{
    TMB_Sio &s = m_shell->Sio();
    const AnswerView a(frame);
    const TLinkHeader h = TLinkHeader::FromFrame(a);
    std::copy(frame.begin(), frame.end(), s.Answer.begin());
    s.AnswerLen = uint16_t(frame.size());
    s.Version = h.version;
    s.StatusByte = h.status;
    s.IdText = h.id;
    s.ManufText = h.manuf;
}

// "Name" -> trimmed field text; "Name.enabled", ".checked", ".index", ".text".
QString TstM2W::value(const QString &desc)
{
    // Splits at the first dot; a name without one reads the text.
    const int dot = int(desc.indexOf(QLatin1Char('.')));
    const QString name = dot < 0 ? desc : desc.left(dot);
    const QString prop = dot < 0 ? QStringLiteral("text") : desc.mid(dot + 1);
    QWidget *w = child<QWidget>(name);
    if (!w)
        return QStringLiteral("<no %1>").arg(name);
    // enabled and visible are answered for any widget type. visible uses isHidden, so it reports
    // only whether the widget itself was hidden.
    if (prop == QLatin1String("enabled"))
        return w->isEnabled() ? "1" : "0";
    if (prop == QLatin1String("visible"))
        return w->isHidden() ? "0" : "1";
    // The checked state is read only on a check box asked for ".checked"; a check box without that
    // suffix falls through to the button branch and gives its caption.
    if (auto *b = qobject_cast<QCheckBox *>(w); b && prop == QLatin1String("checked"))
        return b->isChecked() ? "1" : "0";
    // A combo box always gives its current index, whatever property was asked for.
    if (auto *c = qobject_cast<QComboBox *>(w))
        return QString::number(c->currentIndex());
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    // Masked edits are read through ctl::Text and trimmed; edits without an input mask give their
    // raw text.
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->inputMask().isEmpty() ? e->text() : ctl::Text(e).trimmed();
    return QStringLiteral("<?>");
}

void TstM2W::portDecode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("decoder");
    QTest::addColumn<QStringList>("expect"); // "desc=value"
    const QString clock1 = DateTimeFieldText(QDateTime(QDate(2026, 3, 15), QTime(13, 45)));
    const QString clock2 = DateTimeFieldText(QDateTime(QDate(2026, 7, 1), QTime(8, 30)));
    // Decoder 39 serves port 1 and 40 serves port 2, the same numbering as 38 + port in
    // portPayload. The decoded clock lands on both port pages and on the radio page.
    QTest::newRow("port 1, short telegram")
        << "m2w/port1_short.hex" << 39
        << QStringList{"PAdrWM21_MaskEdit=60", "IDWM21_MaskEdit=52100001", "MedWM21_ComboBox=7",
                       "EinWM21_ComboBox=19", "ZStWM21_MaskEdit=00023456", "WertWM21_MaskEdit=5",
                       "WNennerWM21_MaskEdit=256", "AZPWM21_MaskEdit=" + clock1, "AZPWM22_MaskEdit=" + clock1,
                       "AZPWM_MaskEdit=" + clock1, "StWM21_MaskEdit=31.12.25", "NStWM21_MaskEdit=31.12.26",
                       "StZStWM21_MaskEdit=00020000", "SSWM21_CheckBox.checked=1", "EerrWM21_CheckBox.checked=1",
                       "TAenaWM21_CheckBox.checked=1", "TenaWM_CheckBox.checked=1", "LAWM21_CheckBox.checked=0",
                       "PI1WM21_CheckBox.checked=1", "PI2WM21_CheckBox.checked=1", "TelWM21_Button=Activate long tel.",
                       "TelWM21_Button.enabled=1", "MWWM21_Button.enabled=0", "FabWM21_MaskEdit=",
                       "FreWM21_Button.enabled=1", "NStWM21_MaskEdit.enabled=0", "AZPWM21_MaskEdit.enabled=0",
                       "NStWM21_CheckBox.checked=0", "EMWM_ComboBox=2", "MOWM_ComboBox=1", "TIWM_MaskEdit=0900"};
    // The long telegram also fills the version fields, enables the monthly buttons and sets the
    // radio page's input boxes.
    QTest::newRow("port 2, long telegram with version block")
        << "m2w/port2_long.hex" << 40
        << QStringList{"PAdrWM22_MaskEdit=61", "IDWM22_MaskEdit=52100002", "MedWM22_ComboBox=22",
                       "EinWM22_ComboBox=32", "ZStWM22_MaskEdit=00024567", "WertWM22_MaskEdit=12",
                       "WNennerWM22_MaskEdit=44", "AZPWM22_MaskEdit=" + clock2, "AZPWM21_MaskEdit=" + clock2,
                       "AZPWM_MaskEdit=" + clock2, "SSWM22_CheckBox.checked=0", "LAWM22_CheckBox.checked=1",
                       "LAWM_CheckBox.checked=1", "TAenaWM22_CheckBox.checked=0", "PI1WM22_CheckBox.checked=1",
                       "PI2WM22_CheckBox.checked=0", "TelWM22_Button=Activate short tel.", "MWWM22_Button.enabled=1",
                       "EraMWWM22_Button.enabled=1", "FabWM22_MaskEdit=26040002", "ErrFWM22_Edit=21",
                       "SwvWM22_Edit=W2.00", "EMWM_ComboBox=1", "MOWM_ComboBox=2", "TIWM_MaskEdit=0010",
                       "P1WM_CheckBox.checked=0", "P2WM_CheckBox.checked=1"};
}

void TstM2W::portDecode()
{
    QFETCH(QString, file);
    QFETCH(int, decoder);
    QFETCH(QStringList, expect);
    const QByteArray frame = tg::Load(file);
    QVERIFY(!frame.isEmpty());
    load(frame);
    QVERIFY(m_shell->Decode(decoder));
    for (const QString &e : expect) {
        const int eq = int(e.indexOf(QLatin1Char('=')));
        // Each expectation is split at its first '=', so "FabWM21_MaskEdit=" expects an empty
        // field.
        QCOMPARE(value(e.left(eq)), e.mid(eq + 1));
    }
}

void TstM2W::lengthCaption_data()
{
    QTest::addColumn<int>("L");
    QTest::addColumn<int>("generation");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("monthly");
    // Each row gives the length byte L, the byte written at offset 13, the expected caption and
    // whether the monthly buttons are enabled. An empty caption means the button must stay
    // disabled with its text untouched.
    QTest::newRow("L 0x51 is short") << 0x51 << 0x50 << "Activate long tel." << false;
    QTest::newRow("L 0x53 is short") << 0x53 << 0x50 << "Activate long tel." << false;
    QTest::newRow("L 0x54 is long") << 0x54 << 0x50 << "Activate short tel." << true;
    QTest::newRow("L 0x40 is long") << 0x40 << 0x50 << "Activate short tel." << true;
    QTest::newRow("L 0x2F is short") << 0x2F << 0x50 << "Activate long tel." << false;
    QTest::newRow("generation 0x5F switches") << 0x54 << 0x5F << "Activate short tel." << true;
    QTest::newRow("generation 0x60 does not") << 0x54 << 0x60 << "" << false;
}

void TstM2W::lengthCaption()
{
    QFETCH(int, L);
    QFETCH(int, generation);
    QFETCH(QString, caption);
    QFETCH(bool, monthly);
    QByteArray frame = tg::Load("m2w/port1_short.hex");
    // Keeping 4 + L bytes keeps the frame start and the first L bytes after it. Padding to L + 6
    // then adds zero bytes up to two past that, so L = 0x51 = 81 gives 87 bytes.
    frame = frame.left(4 + L);
    frame.append(QByteArray(L + 6 - frame.size(), '\0'));
    // Offset 13 receives the generation byte under test, overwriting what the golden file held
    // there.
    frame[13] = char(generation);
    frame = tg::Fixed(frame);
    // Checks that tg::Fixed left the length byte at L, so the row tests the length it names.
    QCOMPARE(int(uint8_t(frame[1])), L);
    load(frame);
    auto *tel = child<QPushButton>("TelWM21_Button");
    // A sentinel caption shows whether the decoder wrote the button text at all.
    tel->setText(QStringLiteral("unchanged"));
    // The decoder's result is not checked; only the button states matter in this test.
    m_shell->Decode(39);
    // The telegram button is enabled exactly when a caption is expected.
    QCOMPARE(tel->isEnabled(), !caption.isEmpty());
    QCOMPARE(tel->text(), caption.isEmpty() ? QStringLiteral("unchanged") : caption);
    QCOMPARE(child<QPushButton>("MWWM21_Button")->isEnabled(), monthly);
    QCOMPARE(child<QPushButton>("EraMWWM21_Button")->isEnabled(), monthly);
}

void TstM2W::portPayload_data()
{
    // port picks the golden telegram and the decoder; setup lists "name=value" changes made after
    // decoding.
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QByteArray>("payload");
    // Long header (the port's ID, "KBR", 0x50, medium, zeros), port selection,
    // address, ID with "KBR" and 0x50, counter, [next due], 0F flags multiplier divider.
    QTest::newRow("port 2: selector 01 7F 01, 5 / 256, nothing unlocked")
        << 2 << QStringList{"WertWM22_MaskEdit=5", "WNennerWM22_MaskEdit=256"}
        << hex("02001052 522c 50 07 00000000" "017f01" "017a3d" "0779 02001052 522c 50 07" "0c13 67450200" "0f 00 05 00");
    // The six digits "311227" are turned into "31.12.27" by the setup loop before they reach the
    // masked field.
    QTest::newRow("port 1: tariff from the radio page, long pulse, next due unlocked")
        << 1 << QStringList{"TenaWM_CheckBox=1", "LAWM21_CheckBox=1", "NStWM21_CheckBox=1", "NStWM21_MaskEdit=311227"}
        << hex("01001052 522c 50 07 00000000" "017f00" "017a3c" "0779 01001052 522c 50 07" "0c13 56340200" "426c 7f3c"
               "0f 50 01 01");
}

void TstM2W::portPayload()
{
    QFETCH(int, port);
    QFETCH(QStringList, setup);
    QFETCH(QByteArray, payload);
    load(tg::Load(port == 1 ? "m2w/port1_short.hex" : "m2w/port2_long.hex"));
    // 38 + port picks decoder 39 for port 1 and 40 for port 2.
    m_shell->Decode(38 + port);
    // The answers' own values, then the test's changes.
    ctl::SetMasked(child<QLineEdit>(QStringLiteral("PAdrWM2%1_MaskEdit").arg(port)), QString::number(59 + port));
    child<QComboBox>(QStringLiteral("MedWM2%1_ComboBox").arg(port))->setCurrentIndex(7);
    child<QComboBox>(QStringLiteral("EinWM2%1_ComboBox").arg(port))->setCurrentIndex(0x13);
    child<QCheckBox>("TenaWM_CheckBox")->setChecked(false);
    child<QCheckBox>(QStringLiteral("LAWM2%1_CheckBox").arg(port))->setChecked(false);
    ctl::SetMasked(child<QLineEdit>(QStringLiteral("WertWM2%1_MaskEdit").arg(port)), QStringLiteral("1"));
    ctl::SetMasked(child<QLineEdit>(QStringLiteral("WNennerWM2%1_MaskEdit").arg(port)), QStringLiteral("1"));
    // A setup entry goes to a check box of that name if one exists, otherwise to a line edit; only
    // six-character values get the date dots.
    for (const QString &s : setup) {
        const int eq = int(s.indexOf(QLatin1Char('=')));
        const QString name = s.left(eq), v = s.mid(eq + 1);
        if (auto *b = child<QCheckBox>(name))
            b->setChecked(v == QLatin1String("1"));
        else if (auto *e = child<QLineEdit>(name))
            ctl::SetMasked(e, v.size() == 6 ? v.left(2) + '.' + v.mid(2, 2) + '.' + v.mid(4) : v);
    }
    // The first port page serves as a fallback, so QVERIFY fails only when the window holds no
    // port page at all.
    auto *page = m_shell->window().findChildren<TM2WPortPage *>().value(0);
    for (TM2WPortPage *p : m_shell->window().findChildren<TM2WPortPage *>())
        if (p->port() == port)
            page = p;
    QVERIFY(page);
    const TPayload p = page->BuildWritePayload(0x50, 254);
    // On failure the payload's text carries the input error, which the message prints.
    QVERIFY2(!p.isError(), qPrintable(p.text()));
    // Compared as spaced hex, so a mismatch shows byte by byte.
    QCOMPARE(p.data().toHex(' '), payload.toHex(' '));
    // The next due date goes once per unlocking.
    QVERIFY(!page->NStBox->isChecked());
    // This holds for both rows: after building the payload, the next-due checkbox is unticked and
    // the field is locked even where setup ticked it.
    QVERIFY(!page->NSt->isEnabled());
}

void TstM2W::portChecks_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");   // "-1" on a combo: no entry
    QTest::addColumn<QString>("message");
    QTest::newRow("address blank") << "PAdrWM21_MaskEdit" << "" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("address 251") << "PAdrWM21_MaskEdit" << "251" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("counter blank") << "ZStWM21_MaskEdit" << "" << "Empty counter!";
    // A combo row sets the index from the value, and -1 leaves the combo without an entry.
    QTest::newRow("no unit") << "EinWM21_ComboBox" << "-1" << "Unit not set!";
    QTest::newRow("ID blank") << "IDWM21_MaskEdit" << "" << "Empty ID number!";
    QTest::newRow("multiplier blank") << "WertWM21_MaskEdit" << "" << "Multiplicator (nominator) not set!";
    QTest::newRow("divider blank") << "WNennerWM21_MaskEdit" << "" << "Multiplicator (denominator) not set!";
    QTest::newRow("divider 0") << "WNennerWM21_MaskEdit" << "0" << "Multiplicator (denominator) too big! Valid range 1..256";
    QTest::newRow("divider 257") << "WNennerWM21_MaskEdit" << "257" << "Multiplicator (denominator) too big! Valid range 1..256";
    QTest::newRow("next due month 13") << "NStWM21_MaskEdit" << "01.13.27" << "Invalid or empty next due-date!";
}

void TstM2W::portChecks()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    load(tg::Load("m2w/port1_short.hex"));
    m_shell->Decode(39);
    // The next-due field is checked only while unlocked, so its checkbox is ticked first.
    if (field.startsWith(QLatin1String("NSt")))
        child<QCheckBox>("NStWM21_CheckBox")->setChecked(true);
    // Combo fields take the value as an index; all others take the text through the mask.
    if (auto *c = child<QComboBox>(field))
        c->setCurrentIndex(value.toInt());
    else
        ctl::SetMasked(child<QLineEdit>(field), value);
    // Stays null if no page serves port 1, which QVERIFY then reports.
    TM2WPortPage *page = nullptr;
    for (TM2WPortPage *p : m_shell->window().findChildren<TM2WPortPage *>())
        if (p->port() == 1)
            page = p;
    QVERIFY(page);
    const TPayload p = page->BuildWritePayload(0x50, 254);
    QVERIFY(p.isError());
    QCOMPARE(p.text(), message);
    // The error also names the widget to focus, which must be the field the row broke; an error
    // without a focus widget gives an empty name and fails.
    QCOMPARE(p.focus() ? p.focus()->objectName() : QString(), field);
}

QTEST_MAIN(TstM2W)
#include "tst_m2w.moc"
