/*
 * Provides a generic page for devices without their own page: it reads an answer, shows its
 * identity fields, lists its records, and sends address, ID, medium and custom-string writes as
 * well as link commands. The constructor first replaces the table's generic layout with a grid
 * (Arrange), then moves that panel into a splitter above a records table (ArrangeRecords). Each
 * decode shows either the header or, for a fixed data structure, byte 12 as status, applies the
 * rows, and hands the whole answer frame to the records table. The table's Frames then gate export
 * and inspection. ConnectUnknown ends the connect for unrecognised devices by opening this page
 * and pressing Read.
 */
#include "meters/en1434.h"

#include "link/mb_sio.h"
#include "codec/answerview.h"
#include "codec/codecs.h"
#include "pages/connectstep.h"
#include "shell/core/devicekinds.h"
#include "codec/records.h"
#include "codec/tables.h"
#include "mbus/telegram.h"
#include "ui/controls.h"
#include "ui/msgbox.h"
#include "ui/recordstable.h"
#include "ui/shell.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Widget names used by the table, by Arrange and by the handlers.
constexpr pt::ButtonRef ReadBtn{"ReadEN1434_Button"};
constexpr pt::EditRef PAdr{"PAdrEN1434_MaskEdit"};
constexpr pt::ButtonRef PAdrWBtn{"PAdrWEN1434_Button"};
constexpr pt::EditRef ID{"IDEN1434_MaskEdit"};
constexpr pt::ButtonRef IDWBtn{"IDWEN1434_Button"};
constexpr pt::ComboRef Med{"MedEN1434_ComboBox"};
constexpr pt::ButtonRef MedWBtn{"MedWEN1434_Button"};
constexpr pt::EditRef CS{"CSEN1434_MaskEdit"};
constexpr pt::ButtonRef WriteBtn{"WriteEN1434_Button"};
constexpr pt::ButtonRef CSIniBtn{"CSIniEN1434_Button"};
constexpr pt::ButtonRef SNDNKEBtn{"SNDNKEEN1434_Button"};
constexpr pt::ButtonRef AppResBtn{"AppResEN1434_Button"};
constexpr pt::ButtonRef AppResSubBtn{"AppResSubEN1434_Button"};
constexpr pt::EditRef AppResSub{"AppResSubEN1434_MaskEdit"};
constexpr pt::LabelRef Records{"RecordsEN1434_Label"};
constexpr pt::ButtonRef CopyBtn{"CopyEN1434_Button"};
constexpr pt::ButtonRef ExportCsvBtn{"ExportCsvEN1434_Button"};
constexpr pt::ButtonRef ExportJsonBtn{"ExportJsonEN1434_Button"};
constexpr pt::ButtonRef InspectBtn{"InspectEN1434_Button"};

} // namespace

namespace {

// 48 two-character groups joined by '_' (143 characters), followed by the same ";1; " suffix the
// other masks use; ParseCustomString walks the same three-character stride.
QString CustomMask()
{
    QStringList groups;
    for (int i = 0; i < 48; ++i)
        groups << QStringLiteral("aa");
    return groups.join(QLatin1Char('_')) + QStringLiteral(";1; ");
}

// The table has only a read button; every write and command is wired to its own button in the
// constructor.
const TPageTable kEN1434{
    .tab = TEN1434Page::kTab,
    .caption = QStringLiteral("EN&1434"),
    .controls = {
        pt::Button(ReadBtn, "&Read", "Read the device's data header"),
        pt::MaskEdit(PAdr, "!999;1; ", "Primary address:",
                     "Primary address of the device; the new address for Write"),
        pt::Button(PAdrWBtn, "<- Write", "Write the new primary address"),
        pt::MaskEdit(ID, "!99999999;1; ", "ID:", "Secondary address (identification number)"),
        pt::Button(IDWBtn, "<- Write", "Write the identification number"),
        pt::Combo(Med, MediumListLong(), "Medium:", "Medium"),
        pt::Button(MedWBtn, "<- Write", "Write the identification number together with the medium"),
        pt::MaskEdit(CS, CustomMask(), "Custom string (hex):",
                     "Custom string: records (DIF, VIF, data) in hexadecimal"),
        pt::Button(WriteBtn, "&Write CS", "Write the custom string"),
        pt::Button(CSIniBtn, "Custom -> &INI file", "Save the custom string in the settings file"),
        pt::Button(SNDNKEBtn, "SND_N&KE", "Send SND_NKE"),
        pt::Button(AppResBtn, "Appl. re&set", "Send an application reset"),
        pt::Button(AppResSubBtn, "<-- Appl. &reset with sub-code",
                   "Send an application reset with the sub-code"),
        pt::MaskEdit(AppResSub, "!cc;1;", "", "Sub-code of the application reset, hexadecimal"),
        // The records of the answer, below the controls above.
        pt::Label(Records, "Records of the last answer:"),
        pt::Button(CopyBtn, "C&opy", "Copy the records to the clipboard (tab-separated)"),
        pt::Button(ExportCsvBtn, "&Export CSV...", "Save the records of the last answer as CSV"),
        pt::Button(ExportJsonBtn, "Export &JSON...", "Save the header and records of the last answer as JSON"),
        pt::Button(InspectBtn, "Ins&pect telegram...",
                   "Show the last answer byte by byte, each field explained"),
    },
    .read = ReadBtn};

// Shown by export and inspect while the records table holds no frame.
const QString kNoAnswer = QStringLiteral("No answer read yet: press Read first.");

// The page's own arrangement: each "<- Write" beside its field, the custom
// string across the page with its buttons below, the sub-code between the
// reset buttons.
void Arrange(TTablePage &p)
{
    QWidget *root = p.root();
    // Deleting a layout leaves its widgets as children of root, so the grid below can take them
    // over.
    delete root->layout(); // the table's generic layout; the controls stay
    root->setObjectName(QStringLiteral("EN1434_Panel"));
    for (const char *label : {"PAdrEN1434_Label", "IDEN1434_Label", "MedEN1434_Label", "CSEN1434_Label"})
        ctl::SetHint(p.Label(QLatin1String(label)), {});

    // Fixed-pitch font so the custom string's groups line up. It grows with
    // the window; a narrow window scrolls it rather than forcing the main
    // window wider than a laptop screen.
    QLineEdit *cs = p.Widget(CS);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    cs->setFont(mono);
    // At least 60 digit widths, room for 20 groups; longer text scrolls inside the field.
    cs->setMinimumWidth(QFontMetrics(mono).horizontalAdvance(QString(60, QLatin1Char('0'))));
    const auto fitChars = [](QWidget *w, int chars) {
        // Adds three spare character widths to the content; for example, the ID field may grow to
        // 11 digit widths.
        w->setMaximumWidth(w->fontMetrics().horizontalAdvance(QString(chars + 3, QLatin1Char('0'))));
    };
    fitChars(p.Widget(PAdr), 3);
    fitChars(p.Widget(ID), 8);
    fitChars(p.Widget(AppResSub), 2);

    auto *grid = new QGridLayout(root);
    int row = 0;
    // Read sits alone on row 0; each following row holds label, field and "<- Write" button in
    // columns 0..2.
    grid->addWidget(p.Widget(ReadBtn), row++, 0);
    const struct {
        const char *label;
        QWidget *field;
        pt::ButtonRef write;
    } fields[] = {{"PAdrEN1434_Label", p.Widget(PAdr), PAdrWBtn},
                  {"IDEN1434_Label", p.Widget(ID), IDWBtn},
                  {"MedEN1434_Label", p.Widget(Med), MedWBtn}};
    for (const auto &f : fields) {
        grid->addWidget(p.Label(QLatin1String(f.label)), row, 0);
        grid->addWidget(f.field, row, 1);
        grid->addWidget(p.Widget(f.write), row++, 2);
    }
    // The label and the custom string span all four columns; column 3 gets the stretch below, so
    // the field widens with the window.
    grid->addWidget(p.Label(QStringLiteral("CSEN1434_Label")), row++, 0, 1, 4);
    grid->addWidget(cs, row++, 0, 1, 4);
    // spacingBefore is the index of the widget that gets 20 pixels of space before it; the default
    // -1 never matches, so no space is added.
    const auto line = [&](std::initializer_list<QWidget *> widgets, int spacingBefore = -1) {
        auto *box = new QHBoxLayout;
        int i = 0;
        for (QWidget *w : widgets) {
            if (i++ == spacingBefore)
                box->addSpacing(20);
            box->addWidget(w);
        }
        box->addStretch();
        grid->addLayout(box, row++, 0, 1, 4);
    };
    line({p.Widget(WriteBtn), p.Widget(CSIniBtn)});
    // Index 2 puts the space between "Appl. reset" and the sub-code field, grouping the sub-code
    // with its own button.
    line({p.Widget(SNDNKEBtn), p.Widget(AppResBtn), p.Widget(AppResSub), p.Widget(AppResSubBtn)}, 2);
    grid->setColumnStretch(3, 1);
    // Stretch on the row after the last one pushes everything to the top.
    grid->setRowStretch(row, 1);
}

// The records of the last answer below the controls, across the page (room
// for every column at the window's smallest width), in a splitter that never
// squeezes the controls below their size.
TRecordsTable *ArrangeRecords(TTablePage &p)
{
    // The tab is root's parent. Root is taken out of the tab's layout and re-added as the
    // splitter's first pane, with the splitter in its place.
    QWidget *tab = p.root()->parentWidget();
    auto *split = new QSplitter(Qt::Vertical, tab);
    split->setObjectName(QStringLiteral("EN1434_Splitter"));
    tab->layout()->removeWidget(p.root());
    tab->layout()->addWidget(split);
    split->addWidget(p.root());

    auto *panel = new QWidget(split);
    panel->setObjectName(QStringLiteral("RecordsEN1434_Panel"));
    auto *table = new TRecordsTable(panel, QStringLiteral("RecordsEN1434_Table"),
                                    QStringLiteral("Every record of the last answer; double-click inspects the telegram"),
                                    false);
    table->setMinimumHeight(120);
    QLabel *label = p.Widget(Records);
    label->setBuddy(table);
    auto *vbox = new QVBoxLayout(panel);
    vbox->addWidget(label);
    vbox->addWidget(table, 1);
    auto *buttons = new QHBoxLayout;
    for (pt::ButtonRef b : {CopyBtn, ExportCsvBtn, ExportJsonBtn, InspectBtn})
        buttons->addWidget(p.Widget(b));
    buttons->addStretch();
    vbox->addLayout(buttons);
    split->addWidget(panel);
    // Stretch 0 for the controls and 1 for the records gives any extra height to the table;
    // non-collapsible children keep either pane from being dragged to nothing.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    // Tab order goes from the sub-code field into the table and then to the buttons below it.
    QWidget::setTabOrder(p.Widget(AppResSub), table);
    QWidget::setTabOrder(table, p.Widget(CopyBtn));
    return table;
}

// The link's last answer, whole (checksum and stop byte included).
QByteArray AnswerFrame(const TMB_Sio &sio)
{
    // Copies AnswerLen bytes, capped at the buffer size, so a length larger than the buffer does
    // not read past it.
    return QByteArray(reinterpret_cast<const char *>(sio.Answer.data()),
                      qMin<int>(sio.AnswerLen, int(sio.Answer.size())));
}

} // namespace

TCustomString ParseCustomString(const QString &text)
{
    TCustomString r;
    int group = 0;
    // Groups start every three characters (two digits plus separator); a trailing fragment shorter
    // than two characters is ignored.
    for (int pos = 0; pos + 2 <= text.size(); pos += 3) {
        // The group number also counts blank groups, so badGroup matches the position the user
        // sees.
        ++group;
        const QString g = text.mid(pos, 2);
        // A blank group adds no byte: "01_  _02" yields 0x01 0x02.
        if (g == QLatin1String("  "))
            continue;
        const auto b = HexByte(g);
        if (!b) {
            // Any bad group discards everything parsed so far. badGroup is 1-based: "01_ZZ" gives
            // badGroup 2 and no bytes.
            r.bytes.clear();
            r.badGroup = group;
            return r;
        }
        r.bytes.append(char(*b));
    }
    return r;
}

bool IsFixedStructure(const AnswerView &a)
{
    const auto ci = a.CI();
    // CI 0x73 and 0x4D are taken as a fixed data structure; an answer without a CI byte is not.
    return ci && (*ci == 0x73 || *ci == 0x4D);
}

TRows DecodeEN1434(const AnswerView &a, const TLinkHeader &)
{
    TRows r;
    // Identity comes from the variable header: address at 5 and ID as four BCD bytes at 7.
    r.text(PAdr, a.decimal(5));
    r.text(ID, a.bcd(7, 4));
    // Entry i is medium code i up to 0x3F, entry 64 every code above and the
    // fixed data structure (its medium is not at position 14).
    const auto medium = a.at(14);
    // A fixed structure always selects entry 64. Otherwise the medium byte at 14 below 0x41
    // selects its own entry (0x07 gives entry 7, and 0x40 lands on 64 anyway), higher codes give
    // 64, and a missing byte gives no value.
    if (IsFixedStructure(a))
        r.index(Med, 64);
    else
        r.index(Med, medium ? std::optional(*medium < 0x41 ? int(*medium) : 64) : std::nullopt);
    return r;
}

TEN1434Page::TEN1434Page(TShell &shell, QObject *owner) : TTablePage(shell, owner, kEN1434)
{
    // Arrange builds the grid on root first; ArrangeRecords then moves root into the splitter and
    // returns the table the handlers below use as m_records.
    Arrange(*this);
    m_records = ArrangeRecords(*this);
    // The default sub-code lets the reset with sub-code send 0x00 without typing.
    Widget(AppResSub)->setText(QStringLiteral("00"));

    // Lets other code open this page by name, as ConnectUnknown does.
    shell.RegisterHandler(QStringLiteral("EN1434_ButtonClick"), [this] { Open(); });
    SetReadSteps({.firstProgress = 20,
                  .requestProgress = -1,
                  .showHeader = false, // Decode fills the identity fields by the CI rules
                  .decode = [this] { Decode(); }});
    OnButton(WriteBtn, [this] { WriteCustom(); });
    OnButton(PAdrWBtn, [this] { WriteAddress(); });
    OnButton(IDWBtn, [this] { WriteId(); });
    OnButton(MedWBtn, [this] { WriteMedium(); });
    OnButton(SNDNKEBtn, [this] { SendNke(); });
    OnButton(AppResBtn, [this] { AppReset(); });
    OnButton(AppResSubBtn, [this] { AppResetSub(); });
    OnButton(CSIniBtn, [this] { SaveCustom(); });
    OnButton(CopyBtn, [this] { m_records->CopyToClipboard(); });
    OnButton(ExportCsvBtn, [this] { ExportRecords(false); });
    OnButton(ExportJsonBtn, [this] { ExportRecords(true); });
    OnButton(InspectBtn, [this] { Inspect(); });
    // Rows decoded for kTab are handed to Show, so a decode from elsewhere also updates header,
    // type text and the records table.
    RegisterRows(kTab, DecodeEN1434, [this](const TRows &rows) { Show(rows); });
}

void TEN1434Page::Open()
{
    // Hides every page and tab 1, then shows only this tab, focuses Read and prepares the port.
    shell().HideAllPages();
    shell().ShowTab(1, false);
    shell().ShowTab(kTab, true);
    Widget(ReadBtn)->setFocus(Qt::OtherFocusReason);
    shell().PreparePort(true);
}

void TEN1434Page::Decode() { Show(DecodeEN1434(AnswerView(sio()), TLinkHeader::From(sio()))); }

void TEN1434Page::Show(const TRows &rows)
{
    const AnswerView a(sio());
    // A fixed-structure answer puts byte 12 in hex into the status text; any other answer gets the
    // usual header display.
    if (IsFixedStructure(a)) {
        // Fixed data structure: manufacturer and generation are not in the header.
        if (const auto s = a.hex(12))
            shell().SetStatusText(*s);
    } else {
        shell().ShowHeader();
    }
    shell().SetTypeText(DeviceTypeText(0, sio().Version));
    Apply(rows);
    const QByteArray frame = AnswerFrame(sio());
    // The records table gets the single current frame together with its mbus::Decode result.
    m_records->SetReadout({frame}, {mbus::Decode(frame)});
}

bool TEN1434Page::ExportRecords(bool json)
{
    // Frames is filled only by Show, so an empty list means no answer has been shown on this page
    // yet.
    if (m_records->Frames().isEmpty()) {
        ShowMessage(QStringLiteral("Hint"), kNoAnswer);
        return false;
    }
    return m_records->Export(json);
}

bool TEN1434Page::Inspect()
{
    if (m_records->Frames().isEmpty()) {
        ShowMessage(QStringLiteral("Hint"), kNoAnswer);
        return false;
    }
    return m_records->Inspect();
}

bool TEN1434Page::write(const QString &button, const std::function<TPayload()> &payload)
{
    // Every write uses the write address check and sends without a prior wait; afterwards Read
    // runs again, so the fields show what the device now reports.
    return WritePage({.button = Button(button),
                      .address = TAddressCheck::Write,
                      .firstProgress = 30,
                      .payload = payload,
                      .waitBeforeSendMs = 0,
                      .sendProgress = -1,
                      .readBack = [this] { Read(); }});
}

bool TEN1434Page::command(const QString &button, const std::function<void(const QByteArray &)> &send,
                          const std::function<TPayload()> &payload)
{
    // The commands share the write address check and do not test the result; send receives the
    // payload's bytes.
    return PageCommand({.button = Button(button),
                        .address = TAddressCheck::Write,
                        .firstProgress = 20,
                        .payload = payload,
                        .send = send,
                        .testResult = false, // the outcome of NKE and the resets is not tested
                        .doneProgress = 100});
}

bool TEN1434Page::WriteCustom()
{
    return write(WriteBtn, [this]() -> TPayload {
        const TCustomString cs = ParseCustomString(FieldText(Widget(CS)));
        // badGroup is nonzero only after a bad group, and its number goes into the message.
        if (cs.badGroup)
            return TPayload::Error(Widget(CS),
                                   QStringLiteral("Invalid byte in group %1 of the custom string!\r\n"
                                                  "Each group takes two hexadecimal digits (0-9, A-F) "
                                                  "or stays blank.")
                                       .arg(cs.badGroup));
        // A custom string of only blank groups sends nothing.
        return cs.bytes.isEmpty() ? TPayload::Nothing() : TPayload::Send(cs.bytes);
    });
}

bool TEN1434Page::WriteAddress()
{
    return write(PAdrWBtn, [this] {
        TChecks c;
        const uint8_t adr = c.Address(Widget(PAdr));
        return c.payload(rec::PrimaryAddress(adr));
    });
}

bool TEN1434Page::WriteId()
{
    return write(IDWBtn, [this] {
        TChecks c;
        const QByteArray id = c.Id(Widget(ID));
        return c.payload(rec::Id(id));
    });
}

bool TEN1434Page::WriteMedium()
{
    return write(MedWBtn, [this] {
        TChecks c;
        const QByteArray id = c.Id(Widget(ID));
        // The combo index is sent as the medium code, matching the decode where entry i is code i.
        const int medium = Widget(Med)->currentIndex();
        if (medium < 0)
            c.Fail(Widget(Med), QStringLiteral("No Medium selected!"));
        return c.payload(rec::IdMedium(id, uint8_t(medium)));
    });
}

bool TEN1434Page::SendNke()
{
    // The data argument is unused: SND_NKE goes to the current address with no payload.
    return command(SNDNKEBtn, [this](const QByteArray &) { sio().SndNKE(shell().CurrentAddress()); });
}

bool TEN1434Page::AppReset()
{
    return command(AppResBtn, [this](const QByteArray &) { sio().SndAppReset(shell().CurrentAddress()); });
}

bool TEN1434Page::AppResetSub()
{
    // data is the payload made by the second lambda, one byte long, so at(0) is the sub-code.
    return command(
        AppResSubBtn,
        [this](const QByteArray &data) { sio().SndAppResetSub(shell().CurrentAddress(), uint8_t(data.at(0))); },
        [this]() -> TPayload {
            // The field must parse as one hexadecimal byte; "0A" gives 0x0A.
            const auto sub = HexByte(FieldText(Widget(AppResSub)));
            if (!sub)
                return TPayload::Error(Widget(AppResSub),
                                       QStringLiteral("Invalid sub-code!\r\nEnter two hexadecimal digits (0-9, A-F)."));
            return TPayload::Send(QByteArray(1, char(*sub)));
        });
}

// Stores the field's text under the "Custom" setting; nothing is sent to the device.
bool TEN1434Page::SaveCustom() { return shell().WriteSetting(QStringLiteral("Custom"), FieldText(Widget(CS))); }

TConnectResult ConnectUnknown(TConnect &c)
{
    c.shell().SetProgress(30);
    // Byte 6 of a long frame is the CI field.
    const uint8_t ci = c.sio().Answer[6];
    if (ci != 0x73 && ci != 0x4D) // a fixed data structure carries no manufacturer in the header
        c.ShowManufacturerAndGeneration();
    ShowMessage(QStringLiteral("Aborting"), QStringLiteral("Unknown device!"));
    // After the message, the connect button is enabled again and the EN1434 page is opened through
    // its registered handler. After 200 ms its Read is pressed, so the unknown device's answer is
    // shown there.
    c.EnableConnectButton();
    c.shell().CallHandler(QStringLiteral("EN1434_ButtonClick"));
    c.shell().WaitMs(200);
    c.shell().CallHandler(QStringLiteral("ReadEN1434_ButtonClick"));
    return TConnectResult::PageReported;
}
