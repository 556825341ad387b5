/*
 * Builds the telegram configuration dialog. Entries lists the selection records, each with a check
 * box name made from its stem and record bytes. Table lays out one check box per entry between the
 * DefTel box and the set and close buttons, inside the scroll area from ScrollHost. Set queues an
 * application reset and, unless DefTel is ticked, one SND_UD per ticked entry in Entries order,
 * then runs them all as one sequence. With DefTel ticked, only the reset is sent.
 */
#include "meters/telconf.h"

#include "link/mb_sio.h"
#include "codec/records.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QDialog>
#include <QScrollArea>
#include <QVBoxLayout>

namespace telconf {

// The storage number's low bit selects the 0x40 bit of the first byte (0x48 or 0xC8 instead of
// 0x08 or 0x88), and the remaining bits go into one extra byte. Example: s = 5 gives C8 02 vif, s
// = 16 gives 88 08 vif and s = 30 gives 88 0F vif. An s of 0 or 1 needs no extra byte.
QByteArray StorageRecord(int s, uint8_t vif)
{
    if (s <= 1)
        return rec::Bytes({s == 1 ? 0x48 : 0x08, vif});
    return rec::Bytes({(s & 1) ? 0xC8 : 0x88, s >> 1, vif});
}

const QList<TEntry> &Entries()
{
    // The list is built once, on the first call. The end-of-month entries use storage numbers
    // 1..15 and the middle-of-month entries 16..30.
    static const QList<TEntry> entries = [] {
        QList<TEntry> e;
        const auto add = [&](const QString &stem, const QString &caption, const QByteArray &record) {
            // Name example: stem AD with record 08 6C gives "AD_086C_CheckBox". Table builds the
            // boxes under these names, and Set looks them up by the same names.
            e.append({stem + QLatin1Char('_') + QString::fromLatin1(record.toHex().toUpper()) + QStringLiteral("_CheckBox"), caption, record});
        };
        add(QStringLiteral("AD"), QStringLiteral("Current date"), rec::Bytes({0x08, 0x6C}));
        add(QStringLiteral("ADT"), QStringLiteral("Current date and time"), rec::Bytes({0x08, 0x6D}));
        add(QStringLiteral("ACV"), QStringLiteral("Current counter"), rec::Bytes({0x08, 0x13}));
        add(QStringLiteral("LD"), QStringLiteral("Last storage date"), rec::Bytes({0xC8, 0x80, 0x01, 0x6C}));
        add(QStringLiteral("LCV"), QStringLiteral("Last storage value"), rec::Bytes({0xC8, 0x80, 0x01, 0x13}));
        add(QStringLiteral("NYD"), QStringLiteral("Next yearly due date"), rec::Bytes({0xC8, 0x0F, 0xEC, 0x7E}));
        add(QStringLiteral("AYD"), QStringLiteral("Current yearly due date"), rec::Bytes({0xC8, 0x0F, 0x6C}));
        add(QStringLiteral("AYCV"), QStringLiteral("Current yearly due date value"), rec::Bytes({0xC8, 0x0F, 0x13}));
        add(QStringLiteral("LYD"), QStringLiteral("Last year due date"), rec::Bytes({0x88, 0x80, 0x01, 0x6C}));
        add(QStringLiteral("LYCV"), QStringLiteral("Last year due date value"), rec::Bytes({0x88, 0x80, 0x01, 0x13}));
        for (int k = 1; k <= 15; ++k) {
            add(QStringLiteral("M%1D").arg(k), QStringLiteral("Due date end of month %1").arg(k), StorageRecord(k, 0x6C));
            add(QStringLiteral("M%1CV").arg(k), QStringLiteral("Due date value end of month %1").arg(k), StorageRecord(k, 0x13));
        }
        for (int k = 1; k <= 15; ++k) {
            add(QStringLiteral("MM%1D").arg(k), QStringLiteral("Due date middle of month %1").arg(k), StorageRecord(15 + k, 0x6C));
            add(QStringLiteral("MM%1CV").arg(k), QStringLiteral("Due date value middle of month %1").arg(k), StorageRecord(15 + k, 0x13));
        }
        add(QStringLiteral("FMDT"), QStringLiteral("Date and time of 1st manipulation"), rec::Bytes({0x88, 0x81, 0x01, 0x6D}));
        add(QStringLiteral("FMCV"), QStringLiteral("Value at first manipulation"), rec::Bytes({0x88, 0x81, 0x01, 0x13}));
        add(QStringLiteral("LMDT"), QStringLiteral("Date and time of last manipulation"), rec::Bytes({0xC8, 0x81, 0x01, 0x6D}));
        add(QStringLiteral("LMCV"), QStringLiteral("Value at last manipulation"), rec::Bytes({0xC8, 0x81, 0x01, 0x13}));
        add(QStringLiteral("CDDT"), QStringLiteral("Date and time of coil defect"), rec::Bytes({0x88, 0x82, 0x01, 0x6D}));
        add(QStringLiteral("CDCV"), QStringLiteral("Value at coil defect"), rec::Bytes({0x88, 0x82, 0x01, 0x13}));
        add(QStringLiteral("RDDT"), QStringLiteral("Date and time of RAM defect"), rec::Bytes({0xC8, 0x82, 0x01, 0x6D}));
        add(QStringLiteral("PM"), QStringLiteral("Pulse mode"), rec::Bytes({0x88, 0x83, 0x01, 0x7F}));
        add(QStringLiteral("PV"), QStringLiteral("Pulse value"), rec::Bytes({0xC8, 0x83, 0x01, 0x7C}));
        add(QStringLiteral("MF"), QStringLiteral("Manipulation flag"), rec::Bytes({0x88, 0x84, 0x01, 0x7F}));
        return e;
    }();
    return entries;
}

} // namespace telconf

namespace {

constexpr pt::CheckRef DefTel{"DefTel_CheckBox"};
constexpr pt::ButtonRef SetBtn{"F4Set_Button"};
constexpr pt::ButtonRef CloseBtn{"F4Close_BitBtn"};

const TPageTable &Table()
{
    static const TPageTable t = [] {
        // Tab 0, a single column of check boxes and two buttons per row. Like Entries, the table
        // is built once.
        TPageTable table{.tab = 0, .controls = {pt::Check(DefTel, "Activate standard M-Bus telegram")}, .columns = 1,
                         .buttonsPerRow = 2};
        // The entries' check boxes are named by the entry table.
        for (const telconf::TEntry &e : telconf::Entries())
            table.controls.push_back(pt::Check(e.name, e.caption));
        table.controls.push_back(pt::Button(SetBtn, "set", "selects the marked data sets for the M-Bus telegram"));
        table.controls.push_back(pt::Button(CloseBtn, "Close", "Exit telegram configuration"));
        return table;
    }();
    return t;
}

// The list is much taller than the window: it scrolls.
QWidget *ScrollHost(QDialog *form)
{
    // Fixed starting size. The page's controls go into the returned inner widget, not directly
    // into the form.
    form->resize(282, 480);
    // Reuses the form's layout when it has one, and otherwise gives the form a vertical layout.
    auto *lay = form->layout() ? form->layout() : new QVBoxLayout(form);
    auto *scroll = new QScrollArea(form);
    scroll->setObjectName(QStringLiteral("Telconf_ScrollBox"));
    // Resizable, so the scroll area fits the inner widget to its view and scrolls only when the
    // content needs more room.
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget;
    scroll->setWidget(inner);
    lay->addWidget(scroll);
    return inner;
}

} // namespace

TTelconfDialog::TTelconfDialog(TShell &shell, QObject *owner, QDialog *form)
    : TTablePage(shell, owner, Table(), ScrollHost(form))
{
    OnButton(SetBtn, [this] { Set(); });
    // Close only accepts the dialog form; nothing is sent.
    OnButton(CloseBtn, [form] { form->accept(); });
}

void TTelconfDialog::Set()
{
    QList<std::function<bool()>> steps;
    // Sequence runs the steps in list order under the write address check, with the reset first.
    steps << [this] {
        shell().SetProgress(20);
        // The reset step returns true whatever Transact does, so the record steps still follow it.
        Transact([this] { sio().SndAppReset(shell().CurrentAddress()); });
        shell().SetProgress(100);
        return true;
    };
    if (!Widget(DefTel)->isChecked()) {
        for (const telconf::TEntry &e : telconf::Entries()) {
            if (!CheckBox(e.name)->isChecked())
                continue;
            const QByteArray record = e.record;
            // The record is captured by value, so each step sends its own entry's bytes.
            steps << [this, record] {
                shell().SetProgress(20);
                SndUD(0x51, record); // a failed record does not stop the others
                shell().SetProgress(100);
                return true;
            };
        }
    }
    Sequence(Widget(SetBtn), TAddressCheck::Write, steps);
}
