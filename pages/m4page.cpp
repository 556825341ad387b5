#include "pages/m4page.h"

#include "link/mb_sio.h"
#include "pages/codec/answerview.h"
#include "pages/codec/codecs.h"
#include "pages/codec/separators.h"
#include "pages/codec/tables.h"
#include "pages/pagetable.h"
#include "ui/controls.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char *const kMaskAddress = "!999;1; ";
const char *const kMask8 = "!99999999;1; ";
const char *const kMask2 = "!99;1; ";
const char *const kMask3 = "!999;1; ";
const char *const kMaskDateTime = "!00/00/00_00:00;1; ";
const char *const kMaskDate = "!00/00/00;1; ";

const char *const kLongTel = "Activate long tel.";
const char *const kShortTel = "Activate short tel.";

// Generation thresholds of the adapter.
constexpr uint8_t kNewLayout = 0x12;     // PortParamBlock at the end of the telegram
constexpr uint8_t kOwnDueDates = 0x15;   // below: due dates common to all ports

bool longTelegramGeneration(uint8_t g)
{
    return (g >= 0x15 && g <= 0x1F) || (g >= 0x42 && g <= 0x4F);
}

std::optional<QString> decimal(std::optional<uint8_t> b)
{
    if (!b)
        return std::nullopt;
    return QString::number(*b);
}

// A check box that only shows a state.
void displayOnly(QCheckBox *box)
{
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
}

void setReadOnly(QLineEdit *edit)
{
    edit->setReadOnly(true);
}

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(uint8_t(b)));
    return out;
}

// Disabled button and hourglass for a handler without an address check.
class TBusy {
public:
    TBusy(TShell &shell, QPushButton *button) : m_shell(shell), m_button(button)
    {
        m_button->setEnabled(false);
        m_shell.SetBusy(true);
    }
    ~TBusy()
    {
        m_button->setEnabled(true);
        m_shell.SetBusy(false);
    }

private:
    TShell &m_shell;
    QPushButton *m_button;
};

} // namespace

const TPortLayout &M4PortLayout()
{
    static const TPortLayout layout;
    return layout;
}

TM4Page::TM4Page(TShell &shell, QObject *owner, int port, std::shared_ptr<Group> group, const TPortLayout &layout)
    : TPageFamily(shell, owner), m_layout(layout), m_port(port), m_group(std::move(group))
{
    if (m_group)
        m_group->ports[size_t(portIndex())] = this;
    build();
}

void TM4Page::CreateAll(TShell &shell, QObject *owner)
{
    auto group = std::make_shared<Group>();
    for (int port = 1; port <= 4; ++port) {
        auto *page = new TM4Page(shell, owner, port, group);
        shell.RegisterDecoder(page->tab(), [page] { page->Decode(); });
    }
}

void TM4Page::build()
{
    QWidget *p = Page(tab());
    const QString s = m_layout.suffix + QString::number(m_port);
    const auto n = [&](const char *stem, const char *kind) {
        return QString::fromLatin1(stem) + s + QLatin1Char('_') + QString::fromLatin1(kind);
    };

    PAdr = ctl::MaskEdit(p, n("PAdr", "MaskEdit"), kMaskAddress, QStringLiteral("Primary M-Bus address of the port (0..250)"));
    ID = ctl::MaskEdit(p, n("ID", "MaskEdit"), kMask8, QStringLiteral("Secondary address (identification number)"));
    Med = ctl::ComboBox(p, n("Med", "ComboBox"), MediumListLong(), QStringLiteral("Medium"));
    Ein = ctl::ComboBox(p, n("Ein", "ComboBox"), CounterUnitList(), QStringLiteral("Unit of the counter"));
    ZSt = ctl::MaskEdit(p, n("ZSt", "MaskEdit"), kMask8, QStringLiteral("Counter"));
    const QString multHint = QStringLiteral(
        "Pulse multiplicator e.g. 5 / 2 ( with every 2 pulses a 5 will be added to the counter)");
    Wert = ctl::MaskEdit(p, n("Wert", "MaskEdit"), kMask2, multHint);
    WNenner = ctl::MaskEdit(p, n("WNenner", "MaskEdit"), kMask3, multHint);
    FM = ctl::CheckBox(p, n("FM", "CheckBox"), QStringLiteral("fractal"),
                  QStringLiteral("Divide pulses e.g. 1 / 10 (add a 1 to counter every 10 pulses)"));
    AZP = ctl::MaskEdit(p, n("AZP", "MaskEdit"), kMaskDateTime, QStringLiteral("Real time clock in the meter"));
    St = ctl::MaskEdit(p, n("St", "MaskEdit"), kMaskDate, QStringLiteral("Last due-date"));
    StZSt = ctl::MaskEdit(p, n("StZSt", "MaskEdit"), kMask8, QStringLiteral("Counter on last due-date"));
    NSt = ctl::MaskEdit(p, n("NSt", "MaskEdit"), kMaskDate, QStringLiteral("Next due-date"));
    ZPena = ctl::CheckBox(p, n("ZPena", "CheckBox"), QStringLiteral("Edit and change time"),
                     QStringLiteral("Unlocks the current time and the next due-date for writing"));
    PCAZPBtn = ctl::Button(p, n("PCAZP", "Button"), QStringLiteral("Read cloc&k of PC"),
                      QStringLiteral("Current time of the PC into the field"));
    SSBox = ctl::CheckBox(p, n("SS", "CheckBox"), QStringLiteral("Write protection"),
                     QStringLiteral("Write protection of the device"));
    Eerr = ctl::CheckBox(p, n("Eerr", "CheckBox"), QStringLiteral("EEPROM error"), QStringLiteral("EEPROM error"));
    TAena = ctl::CheckBox(p, n("TAena", "CheckBox"), QStringLiteral("Tariff A (P1/2)"),
                     QStringLiteral("Port1=tariff pulse input A, Port2=tariff switch A"));
    TBena = ctl::CheckBox(p, n("TBena", "CheckBox"), QStringLiteral("Tariff B (P3/4)"),
                     QStringLiteral("Port1=tariff pulse input B, Port2=tariff switch B"));
    LA = ctl::CheckBox(p, n("LA", "CheckBox"), QStringLiteral("Long pulse sampling"),
                  QStringLiteral("Long pulse sampling, e.g. for pulse generators with photocouplers"));
    for (int i = 0; i < 4; ++i) {
        PI[size_t(i)] = ctl::CheckBox(p, QStringLiteral("PI%1").arg(i + 1) + s + QStringLiteral("_CheckBox"),
                                 QString::number(i + 1), QStringLiteral("State of ports"));
        displayOnly(PI[size_t(i)]);
    }
    displayOnly(SSBox);
    displayOnly(Eerr);
    Fab = ctl::MaskEdit(p, n("Fab", "MaskEdit"), kMask8, QStringLiteral("Fabrication number"));
    setReadOnly(Fab);
    ErrF = ctl::Edit(p, n("ErrF", "Edit"), QStringLiteral("Device error (hexadecimal)"));
    setReadOnly(ErrF);
    Swv = ctl::Edit(p, n("Swv", "Edit"), QStringLiteral("Software version of the device"));
    setReadOnly(Swv);

    ReadBtn = ctl::Button(p, n("Read", "Button"), QStringLiteral("&Read"), QStringLiteral("Read data"));
    WriteBtn = ctl::Button(p, n("Write", "Button"), QStringLiteral("&Write"), QStringLiteral("Write data"));
    SSBtn = ctl::Button(p, n("SS", "Button"), QStringLiteral("Writ&e protect"), QStringLiteral("Enable write protection"));
    FreBtn = ctl::Button(p, n("Fre", "Button"), QStringLiteral("Free&ze"),
                    QStringLiteral("Counter and current timepoint -> due-date"));
    TelBtn = ctl::Button(p, m_layout.telPrefix + QString::number(m_port) + QStringLiteral("_Button"), QString::fromLatin1(kLongTel),
                    QStringLiteral("switch to long or short telegram with or without monthly values"));
    MWBtn = ctl::Button(p, n("MW", "Button"), QStringLiteral("Monthly values"), QStringLiteral("Show the monthly values"));
    EraMWBtn = ctl::Button(p, n("EraMW", "Button"), QStringLiteral("Erase monthly values"),
                      QStringLiteral("Erase the 15 monthly values in the EEPROM"));

    // Initial state: nothing read yet, the time fields locked.
    for (QWidget *w : {static_cast<QWidget *>(AZP), static_cast<QWidget *>(St),
                       static_cast<QWidget *>(StZSt), static_cast<QWidget *>(NSt)})
        w->setEnabled(false);
    TelBtn->setEnabled(false);
    MWBtn->setEnabled(false);
    EraMWBtn->setEnabled(false);
    TimeEditBox(ZPena, {AZP, NSt});
    connect(FM, &QCheckBox::clicked, this, [this](bool on) { fractalClicked(on); });

    // Layout.
    auto *grid = new QGridLayout;
    int row = 0;
    const auto label = [&](const char *stem, const QString &caption, QWidget *buddy, const QString &hint = {}) {
        QLabel *l = ctl::Label(p, QString::fromLatin1(stem) + s + QStringLiteral("_Label"), caption, hint);
        l->setBuddy(buddy);
        return l;
    };
    grid->addWidget(label("PAdr", QStringLiteral("&Prim. address:"), PAdr), row, 0);
    grid->addWidget(PAdr, row, 1);
    grid->addWidget(label("ID", QStringLiteral("I&D (sec. adr.):"), ID), row, 2);
    grid->addWidget(ID, row, 3);
    ++row;
    grid->addWidget(label("Med", QStringLiteral("&Medium:"), Med), row, 0);
    grid->addWidget(Med, row, 1);
    grid->addWidget(label("Ein", QStringLiteral("&Unit:"), Ein), row, 2);
    grid->addWidget(Ein, row, 3);
    ++row;
    grid->addWidget(label("ZSt", QStringLiteral("C&ounter:"), ZSt), row, 0);
    grid->addWidget(ZSt, row, 1);
    grid->addWidget(label("Wert", QStringLiteral("Mult&iplicator:"), Wert, multHint), row, 2);
    {
        auto *h = new QHBoxLayout;
        h->addWidget(Wert);
        h->addWidget(label("WNenner", QStringLiteral("&/"), WNenner, multHint));
        h->addWidget(WNenner);
        h->addWidget(FM);
        grid->addLayout(h, row, 3);
    }
    ++row;
    grid->addWidget(label("AZP", QStringLiteral("Current time:"), AZP, QStringLiteral("Real time clock in the meter")), row, 0);
    grid->addWidget(AZP, row, 1);
    grid->addWidget(ZPena, row, 2);
    grid->addWidget(PCAZPBtn, row, 3);
    ++row;
    grid->addWidget(label("St", QStringLiteral("Due-date:"), St, QStringLiteral("Last due-date")), row, 0);
    grid->addWidget(St, row, 1);
    grid->addWidget(label("NSt", QStringLiteral("N&ext"), NSt, QStringLiteral("Next due-date")), row, 2);
    grid->addWidget(NSt, row, 3);
    ++row;
    grid->addWidget(label("StZSt", QStringLiteral("Due-date cnt.:"), StZSt, QStringLiteral("Counter on last due-date")), row, 0);
    grid->addWidget(StZSt, row, 1);
    grid->addWidget(label("Fab", QStringLiteral("Fabric. no.:"), Fab, QStringLiteral("Fabrication number")), row, 2);
    grid->addWidget(Fab, row, 3);
    ++row;
    grid->addWidget(label("ErrF", QStringLiteral("Error-Flags:"), ErrF, QStringLiteral("Device error (hexadecimal)")), row, 0);
    grid->addWidget(ErrF, row, 1);
    grid->addWidget(label("Swv", QStringLiteral("SW-Version:"), Swv, QStringLiteral("Software version of the device")), row, 2);
    grid->addWidget(Swv, row, 3);
    ++row;
    {
        auto *h = new QHBoxLayout;
        h->addWidget(SSBox);
        h->addWidget(Eerr);
        h->addWidget(TAena);
        h->addWidget(TBena);
        h->addWidget(LA);
        h->addStretch();
        grid->addLayout(h, row, 0, 1, 4);
    }
    ++row;
    {
        auto *h = new QHBoxLayout;
        for (QCheckBox *b : PI)
            h->addWidget(b);
        h->addWidget(ctl::Label(p, QStringLiteral("PI") + s + QStringLiteral("_Label"), QStringLiteral("<- State of ports")));
        h->addStretch();
        grid->addLayout(h, row, 0, 1, 4);
    }
    ++row;
    {
        auto *h = new QHBoxLayout;
        for (QPushButton *b : {ReadBtn, WriteBtn, SSBtn, FreBtn})
            h->addWidget(b);
        h->addStretch();
        grid->addLayout(h, row, 0, 1, 4);
    }
    ++row;
    {
        auto *h = new QHBoxLayout;
        for (QPushButton *b : {TelBtn, MWBtn, EraMWBtn})
            h->addWidget(b);
        h->addStretch();
        grid->addLayout(h, row, 0, 1, 4);
    }
    ++row;
    if (m_port == 1 && m_layout.adapterButtons) {
        // Variant and manufacturer programming; shown by the shell in the
        // K71PLANOR mode only.
        M2Btn = ctl::Button(p, QStringLiteral("M2_Button"), QStringLiteral("M&2"),
                       QStringLiteral("Switch the adapter to two ports"));
        M4Btn = ctl::Button(p, QStringLiteral("M4_Button"), QStringLiteral("M&4"),
                       QStringLiteral("Switch the adapter to four ports"));
        ManBtn = ctl::Button(p, QStringLiteral("M24Man_Button"), QStringLiteral("Man"), QStringLiteral("Program manufacturer"));
        Man = ctl::MaskEdit(p, QStringLiteral("M24Man_MaskEdit"), QStringLiteral("!>LLL;1; "),
                       QStringLiteral("Manufacturer (3 chars)"));
        auto *h = new QHBoxLayout;
        for (QWidget *w : {static_cast<QWidget *>(M2Btn), static_cast<QWidget *>(M4Btn),
                           static_cast<QWidget *>(ManBtn), static_cast<QWidget *>(Man)}) {
            h->addWidget(w);
            w->setVisible(false);
        }
        h->addStretch();
        grid->addLayout(h, row, 0, 1, 4);
        ++row;
        OnClick(M2Btn, QStringLiteral("M2_ButtonClick"), [this] { SwitchToM2(); });
        OnClick(M4Btn, QStringLiteral("M4_ButtonClick"), [this] { SwitchToM4(); });
        OnClick(ManBtn, QStringLiteral("M24Man_ButtonClick"), [this] { ProgramManufacturer(); });
    }
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(4, 1);
    if (p->layout())
        delete p->layout();
    p->setLayout(grid);

    const auto h = [&](const char *stem) { return QString::fromLatin1(stem) + s + QStringLiteral("_ButtonClick"); };
    OnClick(ReadBtn, h("Read"), [this] { Read(); });
    OnClick(WriteBtn, h("Write"), [this] { Write(); });
    OnClick(SSBtn, h("SS"), [this] { WriteProtect(); });
    OnClick(FreBtn, h("Fre"), [this] { Freeze(); });
    OnClick(TelBtn, m_layout.telPrefix + QString::number(m_port) + QStringLiteral("_ButtonClick"), [this] { SwitchTelegram(); });
    OnClick(MWBtn, h("MW"), [this] { MonthlyValues(); });
    OnClick(PCAZPBtn, h("PCAZP"), [this] { ReadPcClock(PCAZPBtn, AZP); });
    OnClick(EraMWBtn, h("EraMW"), [this] { EraseMonthly(); });
}

// ------------------------------------------------------------------ reading

QByteArray TM4Page::portSelector(uint8_t generation) const
{
    if (generation < kNewLayout)
        return bytes({0x0F, portIndex()});
    return PortSelect(uint8_t(portIndex()));
}

bool TM4Page::Read()
{
    TReadSteps steps;
    steps.button = ReadBtn;
    steps.prepare = [this]() {
        if (shell().CurrentAddress() != 254)
            return true;
        if (!SndUD(0x51, portSelector(sio().Version)))
            return false;
        shell().WaitMs(200);
        return true;
    };
    steps.decode = [this] { Decode(); };
    return ReadPage(steps);
}

void TM4Page::Decode()
{
    const TMB_Sio &link = sio();
    const AnswerView a(link);
    const uint8_t gen = link.Version;
    const std::optional<uint8_t> L = a.L();
    const auto fromL = [&](int offset) -> std::optional<uint8_t> {
        if (!L)
            return std::nullopt;
        return a.at(int(*L) + offset);
    };
    const auto others = [&](auto apply) {
        for (TM4Page *page : m_group ? m_group->ports : std::array<TM4Page *, 4>{this})
            if (page)
                apply(page);
    };

    // 1, 2: address, ID, medium
    SetField(PAdr, decimal(a.at(m_layout.padr)));
    if (m_layout.idFromHeader)
        SetField(ID, link.IdText.isEmpty() ? std::nullopt : std::optional<QString>(link.IdText));
    else
        SetField(ID, a.bcd(m_layout.idPos, 4));
    const std::optional<uint8_t> medium = a.at(m_layout.medium);
    SetCombo(Med, medium ? std::optional<int>(MediumIndexLong(*medium)) : std::nullopt);

    // 3: pulse value
    if (gen < kNewLayout) {
        const std::optional<uint8_t> flags = a.at(m_layout.oldFlags);
        const bool fractal = flags && (*flags & 0x01);
        FM->setChecked(fractal);
        if (fractal) {
            Wert->setEnabled(false);
            SetField(Wert, QStringLiteral(" 1"));
            WNenner->setEnabled(true);
            SetField(WNenner, a.bcd(m_layout.oldFlags + 1, 1));
        } else {
            Wert->setEnabled(true);
            SetField(Wert, a.bcd(m_layout.oldFlags + 1, 1));
            WNenner->setEnabled(false);
            SetField(WNenner, QStringLiteral(" 1"));
        }
    } else {
        Wert->setEnabled(true);
        SetField(Wert, L ? a.bcd(int(*L) + 1, 1) : std::nullopt);
        WNenner->setEnabled(true);
        const std::optional<uint8_t> divider = fromL(2);
        SetField(WNenner, divider ? std::optional<QString>(*divider == 0 ? QStringLiteral("256")
                                                                           : QString::number(*divider))
                                  : std::nullopt);
    }

    // 4, 5: unit and counter
    const std::optional<uint8_t> vif = a.at(m_layout.vif);
    m_lastVif = vif;
    SetCombo(Ein, vif ? std::optional<int>(VifToUnitIndex(*vif)) : std::nullopt);
    SetField(ZSt, a.bcd(m_layout.counter, 4));

    // 6: the adapter's one clock, on every port page
    const std::optional<QString> clock = a.dateF(m_layout.clock);
    others([&](TM4Page *page) { SetField(page->AZP, clock); });

    // 7..9: due date values; below 0x15 common to all ports
    SetField(StZSt, a.bcd(m_layout.dueCounter, 4));
    const std::optional<QString> due = a.dateG(m_layout.due);
    const std::optional<QString> next = a.dateG(m_layout.nextDue);
    if (gen < kOwnDueDates) {
        others([&](TM4Page *page) {
            SetField(page->St, due);
            SetField(page->NSt, next);
        });
    } else {
        SetField(St, due);
        SetField(NSt, next);
    }

    // 10: status and flags
    if (gen < kNewLayout) {
        const std::optional<uint8_t> flags = a.at(m_layout.oldFlags);
        SSBox->setChecked(flags && (*flags & 0x08));
        FM->setVisible(true);
        Eerr->setChecked(false);
        FreBtn->setEnabled(false);
        for (QCheckBox *b : {TAena, TBena, LA}) {
            b->setEnabled(false);
            b->setChecked(false);
        }
        for (QCheckBox *b : PI)
            b->setChecked(false);
    } else {
        SSBox->setChecked(link.StatusByte & 0x80);
        FM->setVisible(false);
        Eerr->setChecked(link.StatusByte & 0x08);
        FreBtn->setEnabled(true);
        const std::optional<uint8_t> flags = fromL(0);
        const std::optional<uint8_t> inputs = fromL(3);
        TAena->setEnabled(true);
        TBena->setEnabled(true);
        LA->setEnabled(true);
        TAena->setChecked(flags && (*flags & 0x10));
        TBena->setChecked(flags && (*flags & 0x20));
        LA->setChecked(flags && (*flags & 0x40));
        for (int i = 0; i < 4; ++i)
            PI[size_t(i)]->setChecked(inputs && (*inputs & (1 << i)));
    }

    // 11: the time fields stay locked until "Edit and change time"
    LockTimeFields(ZPena, {St, StZSt, AZP, NSt});

    // 12: telegram length
    if (!longTelegramGeneration(gen)) {
        TelBtn->setEnabled(false);
        MWBtn->setEnabled(false);
        EraMWBtn->setEnabled(false);
        Fab->clear();
        return;
    }
    TelBtn->setEnabled(true);
    const bool isLong = L && *L >= m_layout.longL;
    TelBtn->setText(QString::fromLatin1(isLong ? kShortTel : kLongTel));
    MWBtn->setEnabled(isLong);
    EraMWBtn->setEnabled(isLong);
    if (isLong)
        SetField(Fab, a.bcd(m_layout.fab, 4));
    else
        Fab->clear();

    // 13: error flags and software version of the long telegrams
    if (!L || *L < 186) {
        ErrF->clear();
        Swv->clear();
        return;
    }
    const std::optional<QString> err = a.hex(int(*L) - 2);
    ErrF->setText(err.value_or(QString()));
    // Five characters stored last character first.
    QString version;
    if (const std::optional<QByteArray> sw = a.bytes(int(*L) - 10, 5))
        for (qsizetype i = sw->size() - 1; i >= 0; --i)
            version += QChar(char16_t(uint8_t(sw->at(i))));
    Swv->setText(version);
}

// ------------------------------------------------------------------ writing

TPayload TM4Page::BuildWritePayload(uint8_t generation, uint8_t address)
{
    TChecks c;
    const uint8_t padr = c.Address(PAdr);
    const QByteArray counter = c.Bcd(ZSt, 8, QString::fromLatin1(kMsgEmptyCounter));
    const QByteArray id = c.Bcd(ID, 8, QString::fromLatin1(kMsgEmptyId));
    if (c.failed())
        return c.error();
    if (FieldBlank(Wert))
        return TPayload::Error(Wert, QStringLiteral("Multiplicator (nominator) not set!"));
    if (FieldBlank(WNenner))
        return TPayload::Error(WNenner, QStringLiteral("Multiplicator (denominator) not set!"));
    const int divider = FieldNumber(WNenner);
    if (divider <= 0 || divider > 256)
        return TPayload::Error(WNenner, QStringLiteral("Multiplicator (denominator) too big! Valid range 1..256"));
    QByteArray clock, nextDue;
    if (AZP->isEnabled()) {
        clock = DateTextToMBus(FieldText(AZP));
        if (clock.size() != 4)
            return TPayload::Error(AZP, QStringLiteral("Invalid or empty current timepoint!"));
    }
    if (NSt->isEnabled()) {
        nextDue = DateTextToMBus(FieldText(NSt));
        if (nextDue.size() != 2)
            return TPayload::Error(NSt, QStringLiteral("Invalid or empty next due-date!"));
    }
    // A unit the list does not hold (never read, or a VIF outside the list)
    // is written back as the device reported it.
    uint8_t vif = 0;
    if (Ein->currentIndex() >= 0)
        vif = UnitIndexToVif(Ein->currentIndex());
    else if (m_lastVif)
        vif = *m_lastVif;
    else
        return TPayload::Error(Ein, QStringLiteral("Unit not set!"));

    const bool oldLayout = generation < kNewLayout;
    QByteArray d;
    if ((address == 254 && !oldLayout) || (address != 254 && (generation == 0x15 || generation == 0x42)))
        d += PortSelect(uint8_t(portIndex()));
    d += bytes({0x01, 0x7A, padr});
    d += bytes({0x07, 0x79});
    d += id;
    d += bytes({0xFF, 0xFF, 0xFF, Med->currentIndex() < 0 ? 0xFF : Med->currentIndex()});
    d += bytes({0x0C, vif});
    d += counter;
    if (!clock.isEmpty())
        d += bytes({0x04, 0x6D}) + clock;
    if (!nextDue.isEmpty())
        d += bytes({0x42, 0x6C}) + nextDue;
    d += bytes({0x0F});

    uint8_t flags = 0;
    if (oldLayout) {
        flags = uint8_t((FM->isChecked() ? 0x01 : 0x00) | (portIndex() << 1));
    } else {
        flags = uint8_t(portIndex());
        if (TAena->isChecked())
            flags |= 0x10;
        if (TBena->isChecked())
            flags |= 0x20;
        if (LA->isChecked())
            flags |= 0x40;
    }
    d += char(flags);
    QLineEdit *multField = (oldLayout && FM->isChecked()) ? WNenner : Wert;
    const QByteArray mult = DigitsToBcd(FieldText(multField), 2);
    if (mult.size() != 1)
        return TPayload::Error(multField, QStringLiteral("Multiplicator (nominator) not set!"));
    d += mult;
    d += char(oldLayout ? vif : uint8_t(divider & 0xFF));
    return TPayload::Send(d);
}

bool TM4Page::Write()
{
    TWriteSteps steps;
    steps.button = WriteBtn;
    steps.payload = [this] { return BuildWritePayload(sio().Version, shell().CurrentAddress()); };
    steps.ci = m_layout.writeCi;
    steps.readBack = [this] { Read(); };
    return WritePage(steps);
}

void TM4Page::fractalClicked(bool on)
{
    if (on) {
        SetField(WNenner, FieldText(Wert).trimmed());
        WNenner->setEnabled(true);
        SetField(Wert, QStringLiteral("1"));
        Wert->setEnabled(false);
    } else {
        SetField(Wert, FieldText(WNenner).trimmed());
        Wert->setEnabled(true);
        SetField(WNenner, QStringLiteral("1"));
        WNenner->setEnabled(false);
    }
}

// ------------------------------------------------------------------ commands

bool TM4Page::WriteProtect()
{
    TCommandSteps steps;
    steps.button = SSBtn;
    steps.payload = [] { return TPayload::Send(bytes({0x0F, 0x55})); };
    return PageCommand(steps);
}

bool TM4Page::Freeze()
{
    TCommandSteps steps;
    steps.button = FreBtn;
    steps.ci = 0x54;
    return PageCommand(steps);
}

void TM4Page::portCommandWithReset(uint8_t subCode, bool readAfter, QPushButton *button)
{
    TCommandSteps steps;
    steps.button = button;
    steps.payload = [this] { return TPayload::Send(PortSelect(uint8_t(portIndex()))); };
    // Each telegram is reported on its own; the reset goes out even when the
    // selection failed, and the port is read again whatever the reset's
    // outcome, so the page shows the length the port really sends now.
    steps.testResult = false;
    steps.after = [this, subCode, readAfter] {
        shell().WaitMs(200);
        Transact([&] { sio().SndAppResetSub(shell().CurrentAddress(), subCode); });
        shell().WaitMs(200);
        if (readAfter)
            Read();
    };
    PageCommand(steps);
}

bool TM4Page::SwitchTelegram()
{
    const bool toLong = TelBtn->text() == QLatin1String(kLongTel);
    portCommandWithReset(toLong ? 0x30 : 0x20, true, TelBtn);
    return sio().Status == 0;
}

bool TM4Page::EraseMonthly()
{
    portCommandWithReset(0x80, false, EraMWBtn);
    return sio().Status == 0;
}

QStringList TM4Page::MonthlyLines() const
{
    const AnswerView a(sio());
    const std::optional<uint8_t> L = a.L();
    if (!L || *L < m_layout.longL)
        return {};
    const std::optional<QByteArray> ref = a.bytes(m_layout.monthlyRef, 2);
    const QString refText = ref ? MBusDateToText(*ref) : QString();
    QStringList lines;
    lines << QStringLiteral("Monthly start values ascending to ") + refText << QString();

    int day = 0, month = 0, year = 0;
    if (ref) {
        const uint8_t b0 = uint8_t((*ref)[0]), b1 = uint8_t((*ref)[1]);
        day = b0 & 0x1F;
        month = b1 & 0x0F;
        year = (b0 >> 5) | ((b1 >> 1) & 0x78);
    }
    const int refMonth = month;
    // 14 months before the reference month; years are two digits and wrap.
    month += 10;
    year = (year + 99) % 100;
    if (month <= 12)
        year = (year + 99) % 100;
    else
        month -= 12;
    const QString sep(DateSeparator());
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    for (int k = 0; k < 15; ++k) {
        const int i = m_layout.monthlyFirst + 7 * k;
        const std::optional<uint8_t> vif = a.at(i - 2);
        const std::optional<QString> digits = a.bcd(i - 1, 4);
        QString value, unit;
        if (vif && digits) {
            value = VifNumberText(*digits, *vif);
            unit = VifUnit(*vif).unit;
        }
        const QString date = refMonth != 0 ? two(day) + sep + two(month) + sep + two(year) : refText;
        lines << value + QLatin1Char(' ') + unit + QStringLiteral("   ") + date + QStringLiteral("_00:00");
        if (++month > 12) {
            month = 1;
            year = (year + 1) % 100;
        }
    }
    return lines;
}

bool TM4Page::MonthlyValues()
{
    if (!shell().ValidateReadAddress())
        return false;
    MWBtn->setEnabled(false);
    shell().SetBusy(true);
    const bool ok = Read();
    if (ok) {
        const QStringList lines = MonthlyLines();
        if (!lines.isEmpty())
            shell().ShowList(QStringLiteral("Monthly values"), lines);
    }
    // After a read the button follows the telegram length the decoder saw.
    MWBtn->setEnabled(!ok || EraMWBtn->isEnabled());
    shell().SetBusy(false);
    return ok;
}

bool TM4Page::SwitchToM2()
{
    TBusy busy(shell(), M2Btn);
    shell().SetProgress(0);
    if (!SndUD(0x51, bytes({0x0F, 0x77})))
        return false;
    shell().SetProgress(30);
    shell().WaitMs(200);
    if (!SndUD(0x51, bytes({0x0F, 0xAA, 0x55, 0x00, 0x00})))
        return false;
    shell().SetProgress(60);
    shell().WaitMs(200);
    if (!SndUD(0x51, PortSelect(0)))
        return false;
    shell().SetProgress(100);
    return true;
}

bool TM4Page::SwitchToM4()
{
    TBusy busy(shell(), M4Btn);
    shell().SetProgress(0);
    if (!SndUD(0x51, bytes({0x0F, 0x99})))
        return false;
    shell().SetProgress(50);
    shell().WaitMs(200);
    if (!SndUD(0x51, bytes({0x0F, 0xAA, 0x55, 0x00, 0x01})))
        return false;
    shell().SetProgress(100);
    return true;
}

bool TM4Page::ProgramManufacturer()
{
    TBusy busy(shell(), ManBtn);
    const QString text = FieldText(Man);
    if (text.size() != 3 || text.contains(QLatin1Char(' '))) {
        InputError(nullptr, QStringLiteral("Manufacturer code with 3 uppercase letters !"));
        Man->setFocus(Qt::OtherFocusReason);
        Man->selectAll();
        return false;
    }
    shell().SetProgress(0);
    if (!SndUD(0x51, bytes({0x0F, 0xAA, 0x55, 0x01}) + ManufCodeBytes(text)))
        return false;
    shell().SetProgress(100);
    return true;
}
