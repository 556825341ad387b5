/*
 * Provides the shared machinery of the device pages: a payload value saying what to send, and
 * drivers that run a read, a write, a single command or a sequence of steps on the shell's serial
 * link. Each driver checks the address first, then holds a TActionGuard for the whole run so the
 * pressed button and the busy state are restored on every exit. All bus traffic passes through
 * Transact, which clears the dumps, logs both frames and turns the link status into a success
 * flag. Writes also compare the edited fields with what a read-back reports. The remaining helpers
 * fill and read masked fields, combo boxes and clock fields.
 */
#include "pages/pagebase.h"

#include "link/guard.h"
#include "link/mb_sio.h"
#include "codec/codecs.h"
#include "ui/controls.h"
#include "ui/msgbox.h"
#include "ui/shell.h"
#include "ui/writecheck.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

const char *const kInputErrorCaption = "Cancelling Write after input error";

namespace {

std::function<QDateTime()> &clockSource()
{
    // Empty unless SetClockForTests installs a source; ReadPcClock then falls back to the current
    // time.
    static std::function<QDateTime()> clock;
    return clock;
}

// Disables the pressed button and shows the hourglass for the time an action
// runs; restores both when it ends, however it ends.
class TActionGuard {
public:
    TActionGuard(TShell &shell, QAbstractButton *button) : m_shell(shell), m_button(button)
    {
        if (m_button)
            m_button->setEnabled(false);
        m_shell.SetBusy(true);
    }
    ~TActionGuard()
    {
        if (m_button)
            m_button->setEnabled(true);
        m_shell.SetBusy(false);
    }
    TActionGuard(const TActionGuard &) = delete;
    TActionGuard &operator=(const TActionGuard &) = delete;

private:
    TShell &m_shell;
    // QPointer turns null when the button is deleted during the action, so the destructor then
    // skips it.
    QPointer<QAbstractButton> m_button;
};

void setProgress(TShell &shell, int value)
{
    // A negative value leaves the bar unchanged; steps use -1 to leave a stage out.
    if (value >= 0)
        shell.SetProgress(value);
}

} // namespace

// ---------------------------------------------------------------- TPayload

TPayload TPayload::Send(const QByteArray &data)
{
    TPayload p;
    p.m_kind = Kind::Send;
    p.m_data = data;
    return p;
}

TPayload TPayload::SendAll(const QList<QByteArray> &telegrams)
{
    // An empty list gives Nothing, so no telegram goes out. Otherwise the first becomes data and
    // the rest go to more, e.g. three telegrams give one as data and two in more.
    if (telegrams.isEmpty())
        return Nothing();
    TPayload p = Send(telegrams.first());
    p.m_more = telegrams.mid(1);
    return p;
}

TPayload TPayload::Nothing()
{
    TPayload p;
    p.m_kind = Kind::Nothing;
    return p;
}

TPayload TPayload::Error(QWidget *focus, const QString &text)
{
    TPayload p;
    p.m_kind = Kind::Error;
    p.m_focus = focus;
    p.m_text = text;
    return p;
}

// ---------------------------------------------------------------- TPageFamily

TPageFamily::TPageFamily(TShell &shell, QObject *owner) : QObject(owner), m_shell(shell) {}

TPageFamily::~TPageFamily() = default;

TMB_Sio &TPageFamily::sio() const { return m_shell.Sio(); }

bool TPageFamily::checkAddress(TAddressCheck check)
{
    // None skips the check; Read and Write use the shell's separate validations.
    if (check == TAddressCheck::None)
        return true;
    return check == TAddressCheck::Read ? m_shell.ValidateReadAddress() : m_shell.ValidateWriteAddress();
}

bool TPageFamily::ReadPage(const TReadSteps &steps)
{
    // Runs prepare, the REQ_UD2 and decode in order. Any failure returns with the progress where
    // it stopped, while the guard still restores the button.
    if (!checkAddress(steps.address))
        return false;
    TActionGuard guard(m_shell, steps.button);
    writecheck::Watch(steps.button ? writecheck::PageOf(steps.button) : nullptr);
    setProgress(m_shell, steps.firstProgress);
    if (steps.prepare && !steps.prepare())
        return false;
    setProgress(m_shell, steps.requestProgress);
    if (!ReqUD2())
        return false;
    if (steps.showHeader)
        m_shell.ShowHeader(steps.headerManufacturer);
    if (steps.decode)
        steps.decode();
    writecheck::Refresh(steps.button ? writecheck::PageOf(steps.button) : nullptr);
    m_shell.SetProgress(100);
    return true;
}

bool TPageFamily::WritePage(const TWriteSteps &steps)
{
    if (!checkAddress(steps.address))
        return false;
    TActionGuard guard(m_shell, steps.button);
    setProgress(m_shell, steps.firstProgress);
    // Without a payload callback nothing is sent, but the read-back below still runs.
    const TPayload payload = steps.payload ? steps.payload() : TPayload::Nothing();
    if (payload.isError()) {
        InputError(payload.focus(), payload.text());
        return false;
    }
    // What the technician changed since the device filled the page, kept to
    // compare with what the device reports after the write.
    QWidget *page = steps.button ? writecheck::PageOf(steps.button) : nullptr;
    writecheck::Watch(page);
    const QList<writecheck::TFieldChange> changes = writecheck::Edited(page);
    // Confirmation is asked only when the ConfirmWrites setting is 1, something will be sent and
    // fields were edited; answering no ends the write before any telegram.
    if (!payload.isNothing() && !changes.isEmpty()
        && m_shell.ReadSetting(QStringLiteral("ConfirmWrites"), QStringLiteral("0")).trimmed() == QLatin1String("1")
        && !AskYesNo(QStringLiteral("Confirm write"),
                          QStringLiteral("Write these changes to the device?\n\n")
                              + writecheck::ChangeLines(changes).join(QLatin1Char('\n'))))
        return false;
    if (!payload.isNothing()) {
        if (steps.waitBeforeSendMs)
            m_shell.WaitMs(steps.waitBeforeSendMs);
        setProgress(m_shell, steps.sendProgress);
        const bool ok = Transact([&] {
            if (steps.send)
                steps.send(payload.data());
            else
                sio().SndUD(m_shell.CurrentAddress(), steps.ci, payload.data());
        });
        // all records whether every telegram succeeded. Without stopAtFailure the rest still go
        // out, but any failure returns false before the read-back.
        bool all = ok;
        if (!ok && steps.stopAtFailure)
            return false;
        for (const QByteArray &next : payload.more()) {
            // Each following telegram is sent only after the 200 ms pause in Next.
            Next(steps.nextProgress);
            const bool sent = Transact([&] {
                if (steps.send)
                    steps.send(next);
                else
                    sio().SndUD(m_shell.CurrentAddress(), steps.ci, next);
            });
            if (!sent && steps.stopAtFailure)
                return false;
            all = all && sent;
        }
        if (!all)
            return false;
    }
    m_shell.SetProgress(100);
    // The read-back runs only with auto readout on, after a 2 s pause; verification is reported
    // only when something was written.
    if (steps.readBack && m_shell.AutoReadout()) {
        m_shell.WaitMs(2000);
        steps.readBack();
        writecheck::Refresh(page);
        if (!payload.isNothing())
            ReportVerification(changes);
    }
    return true;
}

void TPageFamily::ReportVerification(const QList<writecheck::TFieldChange> &changes)
{
    // A read-back the device did not answer is logged as unverified without comparing any field.
    if (sio().Status() != LinkStatus::Ok) {
        m_shell.AppendLog(QStringLiteral("Write not verified: the device did not answer the read-back"));
        return;
    }
    const QStringList differences = writecheck::Verify(changes);
    if (differences.isEmpty())
        m_shell.AppendLog(QStringLiteral("Write verified"));
    else
        m_shell.AppendLog(QStringLiteral("Write not verified: ") + differences.join(QLatin1String("; ")));
}

bool TPageFamily::PageCommand(const TCommandSteps &steps)
{
    if (!checkAddress(steps.address))
        return false;
    TActionGuard guard(m_shell, steps.button);
    setProgress(m_shell, steps.firstProgress);
    // Without a payload callback the command sends an empty telegram, whereas WritePage sends
    // nothing.
    const TPayload payload = steps.payload ? steps.payload() : TPayload::Send({});
    if (payload.isError()) {
        InputError(payload.focus(), payload.text());
        return false;
    }
    bool ok = true;
    if (!payload.isNothing()) {
        ok = Transact([&] {
            if (steps.send)
                steps.send(payload.data());
            else
                sio().SndUD(m_shell.CurrentAddress(), steps.ci, payload.data());
        });
    }
    // With testResult, a failure returns before after runs; without it, after still runs and the
    // failure is still returned.
    if (!ok && steps.testResult)
        return false;
    setProgress(m_shell, steps.doneProgress);
    if (steps.after)
        steps.after();
    return ok;
}

bool TPageFamily::Sequence(QAbstractButton *button, TAddressCheck address,
                           const QList<std::function<bool()>> &steps)
{
    if (!checkAddress(address))
        return false;
    TActionGuard guard(m_shell, button);
    // Steps run in order, with a 200 ms pause before each but the first; the first false stops the
    // rest.
    bool first = true;
    for (const auto &step : steps) {
        if (!first)
            Next();
        first = false;
        if (!step())
            return false;
    }
    return true;
}

bool TPageFamily::Transact(const std::function<void()> &request)
{
    // Each dump shows one transaction only. A request refused because another
    // one is still waiting must not wipe that one's received bytes.
    if (!sio().Busy()) {
        sio().RxAllHex.clear();
        sio().RxFrameHex.clear();
    }
    request();
    m_shell.LogTransmitFrame();
    m_shell.LogReceiveFrame();
    m_shell.CheckLinkResult();
    // Success is read from the link status after CheckLinkResult has handled it.
    return sio().Status() == LinkStatus::Ok;
}

bool TPageFamily::ReqUD2()
{
    return Transact([this] { sio().ReqUD2(m_shell.CurrentAddress()); });
}

bool TPageFamily::SndUD(uint8_t ci, const QByteArray &data)
{
    return Transact([&] { sio().SndUD(m_shell.CurrentAddress(), ci, data); });
}

void TPageFamily::Next(int progress)
{
    m_shell.WaitMs(200);
    setProgress(m_shell, progress);
}

bool TPageFamily::Select(const QByteArray &data)
{
    // Wait, send the selector with CI 0x51, wait again, then request; the selected telegram's
    // answer is left in the link for decoding.
    Next();
    if (!SndUD(0x51, data))
        return false;
    Next();
    return ReqUD2();
}

void TPageFamily::InputError(QWidget *focus, const QString &text)
{
    ShowMessage(QString::fromLatin1(kInputErrorCaption), text);
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- controls

QWidget *TPageFamily::Page(int n) const { return m_shell.TabSheet(n); }

void TPageFamily::OnClick(QAbstractButton *button, const QString &handlerName, std::function<void()> handler)
{
    // An exception (a port lost during the request) is reported at the
    // handler's own boundary, never unwound through the button's signal.
    connect(button, &QAbstractButton::clicked, this, [handler] { GuardedCall(handler); });
    // Buttons forced disabled are not marked as actions.
    if (!button->testAttribute(Qt::WA_ForceDisabled))
        ctl::MarkAction(button);
    // The shell can also call the handler by name; that path does not go through the GuardedCall
    // wrapper added above.
    m_shell.RegisterHandler(handlerName, std::move(handler));
}

// ---------------------------------------------------------------- fields

void TPageFamily::SetField(QLineEdit *edit, const std::optional<QString> &value)
{
    if (value)
        ctl::SetMasked(edit, *value);
    else
        edit->clear();
}

void TPageFamily::SetCombo(QComboBox *box, std::optional<int> index)
{
    // An absent or out-of-range index clears the selection (index -1) rather than keeping the
    // previous item.
    if (index && *index >= 0 && *index < box->count())
        box->setCurrentIndex(*index);
    else
        box->setCurrentIndex(-1);
}

QString TPageFamily::FieldText(const QLineEdit *edit) { return ctl::Text(edit); }

int TPageFamily::FieldNumber(const QLineEdit *edit)
{
    // Skips leading blanks, then reads digits up to the first other character; no digit gives -1.
    // Reading stops once the value passes 1000000000, so the int cannot overflow. Examples: "
    // 42ab" gives 42, and "12345678901" stops at 1234567890.
    const QString t = FieldText(edit);
    int i = 0;
    while (i < t.size() && t.at(i) == QLatin1Char(' '))
        ++i;
    int value = -1;
    for (; i < t.size() && t.at(i) >= QLatin1Char('0') && t.at(i) <= QLatin1Char('9'); ++i) {
        value = (value < 0 ? 0 : value) * 10 + (t.at(i).unicode() - '0');
        if (value > 1000000000)
            break;
    }
    return value;
}

bool TPageFamily::FieldBlank(const QLineEdit *edit)
{
    // Only letters and digits count, so a field holding only blanks or mask separators is blank.
    for (QChar c : FieldText(edit))
        if (c.isLetterOrNumber())
            return false;
    return true;
}

// ---------------------------------------------------------------- clock helpers

void TPageFamily::TimeEditBox(QCheckBox *zpena, const QList<QWidget *> &fields)
{
    // The fields follow the box each time it is toggled.
    QObject::connect(zpena, &QCheckBox::toggled, zpena, [fields](bool on) {
        for (QWidget *w : fields)
            w->setEnabled(on);
    });
}

void TPageFamily::LockTimeFields(QCheckBox *zpena, const QList<QWidget *> &fields)
{
    // Unchecking emits toggled only when the box was checked, so the fields are also disabled
    // directly.
    zpena->setChecked(false);
    for (QWidget *w : fields)
        w->setEnabled(false);
}

void TPageFamily::PcClockButton(QPushButton *button, QLineEdit *azp)
{
    QObject::connect(button, &QPushButton::clicked, button, [button, azp] { ReadPcClock(button, azp); });
}

void TPageFamily::ReadPcClock(QPushButton *button, QLineEdit *azp)
{
    button->setEnabled(false);
    // A test clock, when set, replaces the current time.
    const QDateTime now = clockSource() ? clockSource()() : QDateTime::currentDateTime();
    ctl::SetMasked(azp, DateTimeFieldText(now));
    button->setEnabled(true);
}

void TPageFamily::SetClockForTests(std::function<QDateTime()> clock) { clockSource() = std::move(clock); }
