// Table pages: handles written once, the Read/Write wiring of the table, the
// presets, and rows that reach only their own page.
#include "codec/answerview.h"
#include "codec/records.h"
#include "codec/separators.h"
#include "codec/tables.h"
#include "pages/pagetable.h"
#include "ui/msgbox.h"
#include "support/fakeshell.h"
#include "support/fakeslave.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Each handle names a control by its object name: Widget() on a page returns that control with the
// handle's widget type, and QString(handle) gives the name back, as handlesReachTheirControls
// checks.
constexpr pt::EditRef PAdrA{"PAdrTstA_MaskEdit"};
constexpr pt::EditRef IDA{"IDTstA_MaskEdit"};
constexpr pt::ComboRef MedA{"MedTstA_ComboBox"};
constexpr pt::LabelRef ValueA{"ValueTstA_StaticText"};
constexpr pt::ButtonRef ReadA{"ReadTstA_Button"};
constexpr pt::ButtonRef WriteA{"WriteTstA_Button"};
// ValueB is a control of page B only, so the tests use it as the name of another page's control.
constexpr pt::EditRef ValueB{"ValueTstB_MaskEdit"};

// The identity rows come from the answer and header through IdentityRows, with MediumIndexShort
// picking the combo index; the value is read as BCD from four bytes at A[19], so the bytes 34 12
// 00 00 that init's answer carries there show as 00001234.
TRows DecodeA(const AnswerView &a, const TLinkHeader &h)
{
    TRows r;
    IdentityRows(r, a, h, PAdrA, IDA, MedA, MediumIndexShort);
    r.text(ValueA, a.bcd(19, 4));
    return r;
}

// The table wires the Read and Write buttons to handlers called "<button name>Click" (the tests
// call ReadTstA_ButtonClick), and it also registers the decoder under tab 1, which is how
// Decode(1) reaches it.
const TPageTable kPageA{
    .tab = 1,
    .controls = {pt::Address(PAdrA), pt::Id(IDA), pt::Medium(MedA, MediumListShort()), pt::Static(ValueA, "Value:"),
                 pt::Button(ReadA, "&Read"), pt::Button(WriteA, "&Write")},
    .read = ReadA,
    .write = WriteA,
    .decoder = DecodeA};

// Page B has one field and no buttons or decoder, so it stands only as the other page that rows
// must not reach.
const TPageTable kPageB{.tab = 2, .controls = {pt::MaskEdit(ValueB, "!99999999;1; ", "Value:")}};

class TPageA : public TTablePage {
public:
    explicit TPageA(TShell &shell) : TTablePage(shell, nullptr, kPageA)
    {
        // TChecks runs the address and ID checks first and failed() is tested only after both; on
        // a failure the error is returned in place of a payload, so nothing is sent, as the
        // blank-ID case in tableWiresWriteWithReadBack shows.
        SetWrite([this] {
            TChecks c;
            const uint8_t adr = c.Address(Widget(PAdrA));
            const QByteArray id = c.Id(Widget(IDA));
            if (c.failed())
                return c.error();
            // With address 5, ID 12345678 and medium index 7, this gives 01 7A 05 followed by 07
            // 79 78 56 34 12 FF FF FF 07, the bytes the write test expects.
            return TPayload::Send(rec::PrimaryAddress(adr) + rec::IdMedium(id, MediumByte(Widget(MedA))));
        });
    }
};

class TPageB : public TTablePage {
public:
    explicit TPageB(TShell &shell) : TTablePage(shell, nullptr, kPageB) {}
};

// A page whose decoders come in two parts: the table's decoder with its own
// showing, and a second telegram registered as rows and their showing.
constexpr pt::EditRef FirstC{"FirstTstC_MaskEdit"};
// SecondC is filled only by the second decoder that TPageC registers under 103.
constexpr pt::LabelRef SecondC{"SecondTstC_StaticText"};

// The table decoder reads the decimal value of byte 5, the address field of the long frame, so
// after the read in decodersRegisteredInTwoParts FirstC shows 5.
const TPageTable kPageC{
    .tab = 3,
    .controls = {pt::MaskEdit(FirstC, "!999;1; ", "First:"), pt::Static(SecondC, "Second:")},
    .decoder = [](const AnswerView &a, const TLinkHeader &) {
        TRows r;
        r.text(FirstC, a.decimal(5));
        return r;
    }};

class TPageC : public TTablePage {
public:
    explicit TPageC(TShell &shell) : TTablePage(shell, nullptr, kPageC)
    {
        // Each rows list is recorded before it is applied, so the test can compare what was shown
        // with what RowDecoder returns for the same tab.
        SetShow([this](const TRows &rows) {
            shown << rows;
            Apply(rows);
        });
        // The second telegram is registered under 100 + tab, the numbering the connect dispatch
        // uses for a page's second decoder, so this page answers to both 3 and 103.
        RegisterRows(
            100 + 3,
            [](const AnswerView &a, const TLinkHeader &) {
                TRows r;
                // hex(19) gives the first value byte of init's answer, 34.
                r.text(SecondC, a.hex(19));
                return r;
            },
            [this](const TRows &rows) {
                shown << rows;
                Apply(rows);
            });
        // Sharing with tab 2 lets rows from this page reach page B's controls: RowTarget(ValueB)
        // resolves to page B's widget here, but not from page A.
        ShareRowsWithTabs({2});
    }
    QList<TRows> shown;
};

// A REQ_UD2 short frame has five bytes starting with 0x10; masking with 0xDF clears the FCB bit,
// so both 0x5B and 0x7B match (0x7B & 0xDF = 0x5B).
bool isReqUd2(const QByteArray &f) { return f.size() == 5 && uint8_t(f[0]) == 0x10 && (uint8_t(f[1]) & 0xDF) == 0x5B; }

} // namespace

class TstPageTable : public QObject {
    Q_OBJECT
private slots:
    // The separators are set once, before the first init, so every page built in any test sees the
    // same separators.
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void init();
    void cleanup();

    void handlesReachTheirControls();
    void presetsMakeTheSharedControls();
    void tableWiresReadAndDecoder();
    void tableWiresWriteWithReadBack();
    void rowsReachOnlyTheirOwnPage();
    void decodersRegisteredInTwoParts();
    void rowTargetsAreWhatApplyReaches();

private:
    // The fixtures are created anew in init for each test and destroyed in cleanup in reverse
    // order of creation.
    std::unique_ptr<TMessageRecorder> m_msg;
    std::unique_ptr<FakeSlave> m_slave;
    std::unique_ptr<TFakeShell> m_shell;
    std::unique_ptr<TPageA> m_a;
    std::unique_ptr<TPageB> m_b;
};

void TstPageTable::init()
{
    m_msg = std::make_unique<TMessageRecorder>();
    m_slave = std::make_unique<FakeSlave>(QStringLiteral("pagetable"));
    m_shell = std::make_unique<TFakeShell>(m_slave->deviceName());
    // The shell's address text is 5, the same primary address that the fake answer carries.
    m_shell->addressText = QStringLiteral("5");
    m_a = std::make_unique<TPageA>(*m_shell);
    m_b = std::make_unique<TPageB>(*m_shell);
    // Address 5, ID 12345678, medium 7 (water), value 00001234 at A[19..22].
    const QByteArray answer =
        FakeSlave::longFrame(0x08, 5, 0x72, QByteArray::fromHex("785634124304120700000000") + QByteArray::fromHex("34120000"));
    // Only a REQ_UD2 gets the long answer and every other frame gets a single-character ack, so a
    // SND_UD write is acknowledged and the read-back that follows decodes the same answer.
    m_slave->responder = [answer](const QByteArray &f) {
        FakeSlave::Reply r;
        r.bytes = isReqUd2(f) ? answer : FakeSlave::ack();
        return r;
    };
    // The window is shown, made active and waited on until exposed before any test clicks through
    // it.
    m_shell->window().show();
    QApplication::setActiveWindow(&m_shell->window());
    QVERIFY(QTest::qWaitForWindowExposed(&m_shell->window()));
}

void TstPageTable::cleanup()
{
    // The unknown-control handler is static, and the one rowsReachOnlyTheirOwnPage sets captures a
    // local list, so it is cleared first. The pages hold a TShell reference, so they are destroyed
    // before the shell.
    TTablePage::SetUnknownControlHandler({});
    m_b.reset();
    m_a.reset();
    m_shell.reset();
    m_slave.reset();
    m_msg.reset();
}

void TstPageTable::handlesReachTheirControls()
{
    QLineEdit *padr = m_a->Widget(PAdrA);
    QVERIFY(padr);
    QCOMPARE(padr->objectName(), QStringLiteral("PAdrTstA_MaskEdit"));
    QCOMPARE(m_a->Widget(ReadA)->text(), QStringLiteral("&Read"));
    QCOMPARE(QString(MedA), QStringLiteral("MedTstA_ComboBox"));
    QVERIFY(m_a->HasControl(ValueA));
    QVERIFY(!m_a->HasControl(ValueB));
    QVERIFY(m_b->HasControl(ValueB));
}

void TstPageTable::presetsMakeTheSharedControls()
{
    const QWidget &w = m_shell->window();
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("PAdrTstA_Label"))->text(), QStringLiteral("&Prim. address:"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("IDTstA_Label"))->text(), QStringLiteral("I&D (sec. adr.):"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("MedTstA_Label"))->text(), QStringLiteral("&Medium:"));
    QCOMPARE(m_a->Widget(PAdrA)->toolTip(), QStringLiteral("Primary M-Bus address (0..250)"));
    QCOMPARE(m_a->Widget(IDA)->toolTip(), QStringLiteral("Secondary address (identification number)"));
    // The preset field widths are 3 digits for an address in 0..250 and 8 digits for an ID.
    QCOMPARE(TPageFamily::FieldText(m_a->Widget(PAdrA)).size(), 3);
    QCOMPARE(TPageFamily::FieldText(m_a->Widget(IDA)).size(), 8);
    QCOMPARE(m_a->Widget(MedA)->count(), MediumListShort().size());
}

void TstPageTable::tableWiresReadAndDecoder()
{
    QVERIFY(m_shell->CallHandler(QStringLiteral("ReadTstA_ButtonClick")));
    // A read sends exactly one frame, the REQ_UD2.
    QCOMPARE(m_slave->frames.size(), 1);
    QCOMPARE(TPageFamily::FieldText(m_a->Widget(PAdrA)).trimmed(), QStringLiteral("5"));
    QCOMPARE(TPageFamily::FieldText(m_a->Widget(IDA)), QStringLiteral("12345678"));
    QCOMPARE(m_a->Widget(MedA)->currentIndex(), 7);
    QCOMPARE(m_a->Widget(ValueA)->text(), QStringLiteral("00001234"));
    // The Read button is enabled again once the transaction has finished.
    QVERIFY(m_a->Widget(ReadA)->isEnabled());

    // The decoder is registered for the table's tab too (connect decodes through it).
    m_a->Widget(ValueA)->clear();
    QVERIFY(m_shell->Decode(1));
    QCOMPARE(m_a->Widget(ValueA)->text(), QStringLiteral("00001234"));
}

void TstPageTable::tableWiresWriteWithReadBack()
{
    m_shell->autoReadout = true;
    // The read fills the ID and medium fields from the answer, so the write that follows has valid
    // input; with autoReadout on, the write is followed by a REQ_UD2 read-back, which makes two
    // frames.
    QVERIFY(m_shell->CallHandler(QStringLiteral("ReadTstA_ButtonClick")));
    m_a->Widget(ValueA)->clear();
    m_slave->frames.clear();
    QVERIFY(m_shell->CallHandler(QStringLiteral("WriteTstA_ButtonClick")));
    QCOMPARE(m_msg->messages.size(), 0);
    QCOMPARE(m_slave->frames.size(), 2);
    // SND_UD: 01 7A 05, then 07 79 ID FF FF FF 07.
    QCOMPARE(m_slave->frames.at(0).mid(7, 13).toHex(' '), QByteArray("01 7a 05 07 79 78 56 34 12 ff ff ff 07"));
    QVERIFY(isReqUd2(m_slave->frames.at(1)));
    QCOMPARE(m_a->Widget(ValueA)->text(), QStringLiteral("00001234"));

    // The write's checks come from the page: a blank ID is refused, nothing sent.
    m_slave->frames.clear();
    TPageFamily::SetField(m_a->Widget(IDA), QString());
    // Write() returns false and shows exactly one message, the ID check's error.
    QVERIFY(!m_a->Write());
    QCOMPARE(m_slave->frames.size(), 0);
    QCOMPARE(m_msg->messages.size(), 1);
    QCOMPARE(m_msg->messages.at(0).text, QStringLiteral("Empty ID number!"));
}

// A row naming a control of another page, or a misspelt one, is not applied
// anywhere: it is reported, and the page's own rows still are applied.
void TstPageTable::rowsReachOnlyTheirOwnPage()
{
    QStringList reported;
    TTablePage::SetUnknownControlHandler([&reported](const QString &name) { reported << name; });
    // Page B's field is set to a known value so that any write to it from page A's rows would
    // show.
    TPageFamily::SetField(m_b->Widget(ValueB), QStringLiteral("11111111"));

    TRows rows;
    rows.text(ValueB, QStringLiteral("99999999"));
    rows.text(QStringLiteral("PAdrTstA_MaskEdt"), QStringLiteral("7"));
    rows.text(ValueA, QStringLiteral("42"));
    // Apply returns, in row order, the names it could not place on this page, and it also reports
    // each one to the handler.
    const QStringList unknown = m_a->Apply(rows);

    QCOMPARE(TPageFamily::FieldText(m_b->Widget(ValueB)), QStringLiteral("11111111"));
    QCOMPARE(m_a->Widget(ValueA)->text(), QStringLiteral("42"));
    const QStringList expected{QStringLiteral("ValueTstB_MaskEdit"), QStringLiteral("PAdrTstA_MaskEdt")};
    QCOMPARE(unknown, expected);
    QCOMPARE(reported, expected);
}

// What the shell runs for a tab is the page's pure rows, shown by the page:
// the rows a caller gets from RowDecoder are exactly the ones shown.
void TstPageTable::decodersRegisteredInTwoParts()
{
    // Page C lives on the stack and is built after init, so it is destroyed at the end of this
    // test, before cleanup removes the shell.
    TPageC c(*m_shell);
    QVERIFY(m_shell->CallHandler(QStringLiteral("ReadTstA_ButtonClick"))); // the link now holds the answer
    // The two tabs are the table's 3 and the registered 103.
    QCOMPARE(c.RowDecoderTabs().size(), 2);
    for (int tab : {3, 103}) {
        QVERIFY(c.RowDecoder(tab));
        // The rows are computed straight from what the link now holds, without showing them, so
        // they can be compared with what Decode(tab) shows.
        const TRows rows = c.RowDecoder(tab)(AnswerView(m_shell->Sio()), TLinkHeader::From(m_shell->Sio()));
        QCOMPARE(rows.size(), 1);
        c.shown.clear();
        QVERIFY(m_shell->Decode(tab));
        QCOMPARE(c.shown.size(), 1);
        QCOMPARE(c.shown.at(0), rows);
    }
    QCOMPARE(TPageFamily::FieldText(c.Widget(FirstC)).trimmed(), QStringLiteral("5"));
    QCOMPARE(c.Widget(SecondC)->text(), QStringLiteral("34"));
    // The standard decode shows the table decoder's rows the same way.
    c.shown.clear();
    // DecodeNow runs the table decoder through the show set in the constructor, so exactly one
    // rows list is recorded.
    c.DecodeNow();
    QCOMPARE(c.shown.size(), 1);
    QVERIFY(!c.RowDecoder(1)); // another page's tab
    QVERIFY(!m_a->RowDecoder(103));
}

void TstPageTable::rowTargetsAreWhatApplyReaches()
{
    TPageC c(*m_shell);
    // RowTarget resolves names the same way Apply does: its own controls, those of tabs it shares
    // rows with, and nothing else, including misspelt names.
    QCOMPARE(c.RowTarget(QString(FirstC)), c.Widget(FirstC));
    QCOMPARE(c.RowTarget(QString(ValueB)), m_b->Widget(ValueB)); // a tab it shares its rows with
    QCOMPARE(c.RowTarget(QString(PAdrA)), nullptr);               // another page's
    QCOMPARE(m_a->RowTarget(QString(ValueB)), nullptr);
    QCOMPARE(m_a->RowTarget(QStringLiteral("PAdrTstA_MaskEdt")), nullptr);
}

// QTEST_MAIN creates a QApplication, which the shown windows and widgets need.
QTEST_MAIN(TstPageTable)
#include "tst_pagetable.moc"
