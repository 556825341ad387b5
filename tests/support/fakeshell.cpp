/*
 * Builds a headless window with forty tab sheets and a link object on a given port, and records in
 * fields what the code under test shows: a memo of transmitted and received frames, header fields,
 * list output and settings. Handlers and decoders are registered by name or sheet number and run
 * on request. Address validation parses addressText into m_current before a transfer. After the
 * transfer, CheckLinkResult reads the link status, logs failing frames, clears the link's hex
 * buffers and re-enables action buttons on errors.
 */
#include "support/fakeshell.h"

#include <QDialog>

#include "link/mb_sio.h"
#include "codec/codecs.h"
#include "ui/controls.h"
#include "ui/msgbox.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Two hex digits and a space per byte, so the text ends with a space.
QString dump(const uint8_t *data, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += Hex2(data[i]) + QLatin1Char(' ');
    return s;
}
}

TFakeShell::TFakeShell(const QString &port) : portName(port)
{
    ctl::InstallSelectAllOnClick();
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(QStringLiteral("FakeShell"));
    auto *layout = new QVBoxLayout(m_window.get());
    m_tabs = new QTabWidget(m_window.get());
    m_tabs->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(m_tabs);
    // Sheets are numbered from 1 for callers, while QTabWidget counts from 0, hence n - 1 in the
    // tab methods.
    for (int n = 1; n <= 40; ++n) {
        auto *sheet = new QWidget;
        sheet->setObjectName(QStringLiteral("TabSheet%1").arg(n));
        m_tabs->addTab(sheet, QStringLiteral("Tab %1").arg(n));
        m_sheets << sheet;
    }
    m_sio = std::make_unique<TMB_Sio>();
    m_sio->SetCommandDelay(0);
    m_sio->ClosePauseMs = 0;
    m_sio->SetRetries(1);
    m_sio->SetPort(portName);
}

TFakeShell::~TFakeShell()
{
    if (m_sio && m_sio->IsOpen())
        m_sio->Close();
}

bool TFakeShell::tabVisible(int n) const { return m_tabs->isTabVisible(n - 1); }
int TFakeShell::currentTab() const { return m_tabs->currentIndex() + 1; }

QStringList TFakeShell::sentFrames() const
{
    QStringList out;
    // The memo alternates marker lines and content. Each "TX-Buffer:" marker is followed by its
    // frame, and the bound skips a marker that ends the memo.
    for (int i = 0; i + 1 < memo.size(); ++i)
        if (memo.at(i) == QLatin1String("TX-Buffer:"))
            out << memo.at(i + 1);
    return out;
}

bool TFakeShell::validate(bool write)
{
    const QString t = addressText;
    int i = 0;
    // Leading spaces are skipped, then digits are read until the value reaches 1000, which bounds
    // the number. For example, " 254x" gives 254, "1234" stops at 1234 and fails, and empty text
    // leaves -1 and fails.
    while (i < t.size() && t.at(i) == QLatin1Char(' '))
        ++i;
    int v = -1;
    for (; i < t.size() && t.at(i).isDigit() && v < 1000; ++i)
        v = (v < 0 ? 0 : v) * 10 + t.at(i).digitValue();
    // 251 and 252 are always rejected, and 255 is accepted only for writes.
    const bool ok = (v >= 0 && v <= 250) || v == 253 || v == 254 || (write && v == 255);
    if (!ok) {
        ShowMessage(QStringLiteral("Aborting"), QStringLiteral("Invalid M-Bus address! Valid range 0..250 or 254"));
        return false;
    }
    m_current = uint8_t(v);
    return true;
}

bool TFakeShell::ValidateReadAddress() { return validate(false); }
bool TFakeShell::ValidateWriteAddress() { return validate(true); }

void TFakeShell::LogTransmitFrame()
{
    memo << QStringLiteral("TX-Buffer:");
    memo << m_sio->TxLogText();
}

void TFakeShell::LogReceiveFrame()
{
    memo << QStringLiteral("RX-Buffer:");
    // AnswerLen is capped at the buffer size so the dump never reads past the answer.
    memo << dump(m_sio->Answer.data(), std::min<int>(m_sio->AnswerLen, int(m_sio->Answer.size())));
}

void TFakeShell::CheckLinkResult()
{
    // Any nonzero status logs the frame. Statuses 0 and 1 return without a message. 254 reports no
    // response, and other codes report a communication error. The hex buffers are cleared in every
    // case so the next check starts empty.
    const uint8_t s = Code(m_sio->Status());
    if (s != 0) {
        memo << QStringLiteral("Error data: ") << m_sio->RxFrameHex << QString();
    }
    m_sio->RxAllHex.clear();
    m_sio->RxFrameHex.clear();
    if (s == 0 || s == 1)
        return;
    if (s == 254)
        ShowMessage(QStringLiteral("Break signal"), QStringLiteral("No response from device."));
    else
        ShowMessage(QStringLiteral("Aborting"), QStringLiteral("Communication error!"));
    EnableAllControls();
}

void TFakeShell::EnableAllControls()
{
    for (QAbstractButton *b : m_window->findChildren<QAbstractButton *>())
        if (ctl::IsAction(b))
            b->setEnabled(true);
    busy = false;
}

void TFakeShell::WaitMs(uint16_t ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // waitScale shortens or stretches every wait. A scale of 0 starts a 0 ms timer, which quits
    // once events are processed.
    timer.start(int(ms * waitScale));
    loop.exec();
}

void TFakeShell::ShowWriteHint() { ShowMessage(QStringLiteral("Hint"), QStringLiteral("Please press Read button after Write.")); }

void TFakeShell::ShowHeader(bool withManufacturer)
{
    if (withManufacturer)
        manuf = m_sio->ManufText;
    generation = Hex2(m_sio->Version);
    status = Hex2(m_sio->StatusByte);
}

// Returns null outside 1..40.
QWidget *TFakeShell::TabSheet(int n) { return (n >= 1 && n <= 40) ? m_sheets.at(n - 1) : nullptr; }

void TFakeShell::ShowTab(int n, bool bringToFront)
{
    m_tabs->setTabVisible(n - 1, true);
    if (bringToFront)
        m_tabs->setCurrentIndex(n - 1);
}

void TFakeShell::SetTabCaption(int n, const QString &caption) { m_tabs->setTabText(n - 1, caption); }

void TFakeShell::ShowList(const QString &caption, const QStringList &lines)
{
    listCaption = caption;
    listLines = lines;
    // A plain list clears any chart left by ShowListWithChart, which sets its chart after this
    // call.
    listChart = {};
}

void TFakeShell::ShowListWithChart(const QString &caption, const QStringList &lines, const chart::Series &series)
{
    ShowList(caption, lines);
    listChart = series;
}

void TFakeShell::RegisterHandler(const QString &name, std::function<void()> handler)
{
    m_handlers.insert(name, std::move(handler));
}

bool TFakeShell::CallHandler(const QString &name)
{
    const auto it = m_handlers.constFind(name);
    if (it == m_handlers.constEnd())
        return false;
    // The handler is copied before it runs, so replacing its map entry during the call does not
    // destroy the running function.
    const auto handler = it.value();
    handler();
    return true;
}

void TFakeShell::RegisterDecoder(int tabSheet, std::function<void()> decoder)
{
    m_decoders.insert(tabSheet, std::move(decoder));
}

bool TFakeShell::Decode(int tabSheet)
{
    const auto it = m_decoders.constFind(tabSheet);
    if (it == m_decoders.constEnd())
        return false;
    const auto decoder = it.value();
    decoder();
    return true;
}

QString TFakeShell::ReadSetting(const QString &key, const QString &fallback) const
{
    return settings.value(key, fallback);
}

bool TFakeShell::WriteSetting(const QString &key, const QString &value)
{
    if (settingsReadOnly) {
        // In read-only mode the write is refused and the stored settings stay unchanged.
        ShowMessage(QStringLiteral("Error in file"), QStringLiteral("Ini file is write protected!"));
        return false;
    }
    settings.insert(key, value);
    return true;
}

void TFakeShell::HideAllPages()
{
    for (int i = 0; i < m_tabs->count(); ++i)
        m_tabs->setTabVisible(i, false);
}

void TFakeShell::HideTab(int n) { m_tabs->setTabVisible(n - 1, false); }

QDialog *TFakeShell::Form(int n)
{
    // Only forms 3, 4 and 5 exist. Each is created on first request as a child of the window, so
    // the window deletes it.
    QDialog **slot = n == 3 ? &form3 : n == 4 ? &form4 : n == 5 ? &form5 : nullptr;
    if (!slot)
        return nullptr;
    if (!*slot) {
        *slot = new QDialog(m_window.get());
        (*slot)->setObjectName(QStringLiteral("Form%1").arg(n));
    }
    return *slot;
}

void TFakeShell::PreparePort(bool matchOpenCheckBox)
{
    (void)matchOpenCheckBox;
    // Closing first makes SetPort take effect on a fresh open. The checkbox argument is not used.
    if (m_sio->IsOpen())
        m_sio->Close();
    m_sio->SetPort(portName);
    portPrepared = true;
}
