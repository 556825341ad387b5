/*
 * Finds M-Bus devices on a serial link by primary scan, secondary ID-mask search, baud-rate search
 * and a line check, and turns their long answers into TFoundDevice values. Each public operation
 * runs Begin, then a series of Exchange calls, then End. Begin takes over the link's receive and
 * error callbacks, and End hands them back. Exchange sends one frame and runs a local event loop
 * until OnBytes, OnLineError, OnTimer or Cancel call Finish with Clean, Garbled, Silence or
 * Failed. Clean answers feed a line-delay estimate that, with AutoTimeout, widens later answer
 * windows, and every exchange is kept as a record for LineReport.
 */
#include "shell/core/busscan.h"

#include "link/mb_sio.h"
#include "codec/tables.h"
#include "shell/core/identify.h"

#include <algorithm>

#include <QEventLoop>
#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QTimer>

// ---------------------------------------------------------------- devices

QString TFoundDevice::mediumText() const
{
    const QStringList &list = MediumListLong();
    const int i = MediumIndexLong(medium);
    // A medium index beyond the long list gives an empty text.
    return i < list.size() ? list.at(i) : QString();
}

bool TFoundDevice::sameDevice(const TFoundDevice &other) const
{
    // A collision entry carries no identity, so it never matches, not even a copy of itself.
    // Otherwise all four identifying fields must agree.
    return !collision && !other.collision && id == other.id && manufacturer == other.manufacturer
        && version == other.version && medium == other.medium;
}

TFoundDevice DeviceFromAnswer(const QByteArray &frame)
{
    // Bytes beyond the frame read as 0, so a short frame still gives a device, with zero fields,
    // instead of reading past its end.
    auto at = [&](int i) { return i < frame.size() ? uint8_t(frame.at(i)) : uint8_t(0); };
    TFoundDevice d;
    d.frame = frame;
    d.address = at(5);
    for (int i = 10; i >= 7; --i)
        d.id += FrameAssembler::HexByte(at(i)).trimmed();
    // The manufacturer is a little-endian 16-bit value in bytes 11 and 12 that holds three 5-bit
    // letters, each plus 64. For example, 0x0421 gives 1, 1, 1 and so "AAA". Any letter outside A
    // to Z turns the whole code into "FFF".
    const int m = at(11) | (at(12) << 8);
    QString letters;
    for (int shift : {10, 5, 0}) {
        const int c = ((m >> shift) & 0x1F) + 64;
        if (c < 'A' || c > 'Z') {
            letters = QStringLiteral("FFF");
            break;
        }
        letters += QChar(c);
    }
    d.manufacturer = letters;
    d.version = at(13);
    d.medium = at(14);
    // IdentifyDevice also gets frame byte 1, besides manufacturer and version.
    d.number = IdentifyDevice(d.manufacturer, d.version, at(1));
    d.type = DeviceTypeText(d.number, d.version);
    return d;
}

// ---------------------------------------------------------------- scanner

TBusScanner::TBusScanner(TMB_Sio &link, QObject *parent) : QObject(parent), m_link(link)
{
    // One single-shot timer serves both the full answer window and the shorter quiet gap after
    // bytes arrive; OnTimer handles both.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &TBusScanner::OnTimer);
}

TBusScanner::~TBusScanner()
{
    // Cancelling and quitting a running local loop lets a pending wait return. The link's
    // callbacks are given back only if Begin took them over.
    m_cancel = true;
    if (m_loop)
        m_loop->quit();
    if (m_running) {
        m_link.OnRxChar = m_savedRx;
        m_link.OnError = m_savedError;
    }
}

int TBusScanner::AnswerWindowMs(int baud, int frameBytes, int extraMs)
{
    if (baud <= 0)
        baud = 2400;
    // Eleven bits per frame byte plus 330, rounded up to whole milliseconds, then 50 ms and the
    // extra, which is never negative. At 2400 bit/s a 5-byte request gives 385 bits, which is 161
    // ms, so 211 ms plus the extra. A frame of no bytes gives 138 + 50 = 188 ms.
    const qint64 bits = qint64(frameBytes) * 11 + 330;
    return int((bits * 1000 + baud - 1) / baud) + 50 + std::max(0, extraMs);
}

bool TBusScanner::ValidMask(const QString &mask)
{
    // Exactly eight hex digits in either case; F gets no special treatment here.
    if (mask.size() != 8)
        return false;
    for (QChar c : mask)
        if (!QStringLiteral("0123456789ABCDEFabcdef").contains(c))
            return false;
    return true;
}

void TBusScanner::Cancel()
{
    m_cancel = true;
    // When a request is waiting, the wait ends at once with Failed. Otherwise the flag stops the
    // next Exchange or ProbeMask before it sends.
    if (m_waiting)
        Finish(Heard::Failed);
}

void TBusScanner::Warn(const QString &text)
{
    m_warnings << text;
    emit warning(text);
}

bool TBusScanner::Begin()
{
    // A run already in progress is refused. All results of the last run are cleared before the
    // checks below, so a refused start leaves only its warning.
    if (m_running)
        return false;
    m_found.clear();
    m_warnings.clear();
    m_requests = m_selections = 0;
    m_searched = 0;
    m_cancel = m_lost = false;
    m_records.clear();
    m_delay.Clear();
    m_runClock.start();
    m_haveIdle = false;
    m_idleRecord = TIdleRecord();
    // Checked before opening and before any callback is taken over, so a refusal here needs no
    // End.
    if (m_link.Busy()) {
        Warn(QStringLiteral("The link is busy with another request."));
        return false;
    }
    m_openedHere = !m_link.IsOpen();
    if (m_openedHere)
        m_link.Open(); // EVaCommError passes through; nothing has been taken over yet
    if (!m_link.IsOpen()) {
        const QString why = m_link.SilentOpenFailure();
        Warn(why.isEmpty() ? OpenFailureMessage(m_link.DeviceName(), QStringLiteral("the port stays closed")) : why);
        return false;
    }
    m_link.SetRTS(!m_link.RtsOff());
    m_link.SetDTR(true);
    // The link's own callbacks are saved for End and the destructor; from here on, received bytes
    // and line errors come to this scanner.
    m_savedRx = m_link.OnRxChar;
    m_savedError = m_link.OnError;
    m_link.OnRxChar = [this](TVaComm *, int) { OnBytes(); };
    m_link.OnError = [this](TVaComm *, int errors) { OnLineError(errors); };
    m_running = true;
    return true;
}

void TBusScanner::End()
{
    m_timer->stop();
    m_link.OnRxChar = m_savedRx;
    m_link.OnError = m_savedError;
    // Clears the link's expectation flags and the partial-frame flag. The port is closed unless
    // the link asks to stay open, whoever opened it.
    m_link.ExpectE5 = m_link.ExpectLong = m_link.InFrame = false;
    m_running = false;
    if (m_link.IsOpen() && !m_link.KeepOpen())
        m_link.Close();
}

QByteArray TBusScanner::AnswerBytes() const
{
    // The first AnswerLen bytes of the answer buffer that Feed filled.
    return QByteArray(reinterpret_cast<const char *>(m_link.Answer.data()), m_link.AnswerLen);
}

TBusScanner::Heard TBusScanner::Exchange(const QByteArray &frame, Expect expect)
{
    // A cancelled run sends nothing; a lost port is warned about only once per run.
    if (m_cancel)
        return Heard::Failed;
    if (!m_link.IsOpen()) {
        if (!m_lost)
            Warn(QStringLiteral("The port was lost."));
        m_lost = true;
        return Heard::Failed;
    }
    // Clears the receive buffer and all assembler state so no byte of an earlier exchange joins
    // this answer. ExpectE5 and ExpectLong tell the assembler whether an acknowledgement or a long
    // frame completes it.
    m_link.PurgeRx();
    m_link.AnswerLen = 0;
    m_link.EchoIndex = 1;
    m_link.RxIndex = 0;
    m_link.InFrame = false;
    m_link.FcbAfterNke = false;
    m_link.TxFrame = frame;
    m_link.RxAllHex.clear();
    m_link.RxFrameHex.clear();
    m_link.ExpectE5 = expect == Expect::Ack;
    m_link.ExpectLong = expect == Expect::Long;
    m_anyByte = m_garbled = m_valid = false;
    m_heard = Heard::Silence;
    // A new exchange number makes queued checks and timer events left from an earlier exchange do
    // nothing.
    ++m_exchangeNo;
    const int baud = m_link.BaudValue();
    const int extra = CurrentExtraMs();
    // m_quietMs is the gap allowed once bytes flow. The window also covers the request's own bytes
    // and, during CheckLine, m_listenExtraMs. The hard limit caps a line that never goes quiet. At
    // 2400 bit/s with no extra, a 5-byte request gives 188 ms, 211 ms and 211 + 1000 = 1211 ms.
    m_quietMs = AnswerWindowMs(baud, 0, extra);
    const int window = AnswerWindowMs(baud, int(frame.size()), extra) + m_listenExtraMs;
    m_hardLimitMs = window + std::max(1000, 4 * m_quietMs);
    m_record = TExchangeRecord();
    m_record.sent = frame;
    m_record.expectLong = expect == Expect::Long;
    m_record.expectNothing = expect == Expect::Nothing;
    m_record.baud = baud;
    m_firstByteNs = -1;
    m_lastFirstByteNs = -1;
    m_lastSampleAdded = false;
    ++m_requests;
    // A refused write counts as a lost port, which ends the whole operation.
    if (m_link.WriteBuf(frame.constData(), int(frame.size())) == -1) {
        m_link.ExpectE5 = m_link.ExpectLong = false;
        Warn(QStringLiteral("The port refused the request."));
        m_lost = true;
        return Heard::Failed;
    }
    if (frame.size() == 5 && uint8_t(frame.at(1)) == 0x40)
        m_link.Fcb = true; // SND_NKE: the next request starts a new frame count
    m_waiting = true;
    m_sentAt.start();
    m_sentAtRunNs = m_runClock.isValid() ? m_runClock.nsecsElapsed() : 0;
    m_timer->start(window);
    // The loop is entered only if no Finish arrived during the write. It keeps delivering serial
    // and timer events until Finish quits it.
    QEventLoop loop;
    m_loop = &loop;
    if (m_waiting)
        loop.exec();
    m_loop = nullptr;
    m_timer->stop();
    m_link.ExpectE5 = m_link.ExpectLong = m_link.InFrame = false;
    // m_firstByteNs counts from sending. m_lastFirstByteNs puts it on the run clock, so ScanRange
    // can measure from an earlier address's request.
    if (m_firstByteNs >= 0) {
        m_record.firstByteMs = double(m_firstByteNs) / 1e6;
        m_lastFirstByteNs = m_sentAtRunNs + m_firstByteNs;
    }
    // Only clean answers give a delay sample. m_lastSampleAdded lets ScanRange withdraw it when
    // the answer proves to be another address's late answer.
    if (m_heard == Heard::Clean && m_firstByteNs >= 0) {
        // The line's own delay: after the request's end, less the first byte's own time.
        const double ms = m_record.firstByteMs - TLineDelay::FrameMs(int(frame.size()), baud) - TLineDelay::FrameMs(1, baud);
        m_delay.Add(int(ms + 0.5));
        m_lastSampleAdded = true;
    }
    m_records << m_record;
    if (OnExchange)
        OnExchange(frame, m_link.RxAllHex);
    // A Cancel during the wait turns any outcome into Failed.
    return m_cancel ? Heard::Failed : m_heard;
}

TBusScanner::Heard TBusScanner::ExchangeWithRetries(const QByteArray &frame, Expect expect)
{
    Heard h = Exchange(frame, expect);
    // Only Garbled is retried, at most MaxRetries more times; silence and clean answers return at
    // once.
    for (int retry = 0; h == Heard::Garbled && retry < MaxRetries; ++retry) {
        // A retried request carries the same frame count bit (it only moves on a valid answer).
        QByteArray again = frame;
        if (expect == Expect::Long && frame.size() == 5) {
            // Byte 1 is rebuilt from the link's current Fcb, and byte 3 is recomputed as the 8-bit
            // sum of bytes 1 and 2.
            again[1] = char(m_link.Fcb ? 0x7B : 0x5B);
            again[3] = char(uint8_t(uint8_t(again[1]) + uint8_t(again[2])));
        }
        h = Exchange(again, expect);
    }
    return h;
}

void TBusScanner::Finish(Heard heard)
{
    m_timer->stop();
    // Only the first call for an exchange records the outcome and quits the loop; later calls only
    // stop the timer.
    if (!m_waiting)
        return;
    m_waiting = false;
    m_heard = heard;
    if (m_loop)
        m_loop->quit();
}

void TBusScanner::OnBytes()
{
    char buf[1024];
    for (;;) {
        // Reads until the port is empty, 1024 bytes at a time.
        const int n = m_link.ReadBuf(buf, int(sizeof buf));
        if (n <= 0)
            break;
        if (m_idle) {
            // Nobody was asked: count the bytes and how they bunch.
            const qint64 now = m_idleClock.elapsed();
            // A gap of more than 20 ms starts a new burst; the -1000 start set by Listen makes the
            // first byte always start one. Only the first 256 idle bytes are kept, but every byte
            // counts in total.
            if (now - m_lastIdleByteMs > 20) {
                ++m_idleRecord.bursts;
                m_burst = 0;
            }
            m_lastIdleByteMs = now;
            m_burst += n;
            m_idleRecord.longestBurst = std::max(m_idleRecord.longestBurst, m_burst);
            m_idleRecord.total += n;
            if (m_idleRecord.bytes.size() < 256)
                m_idleRecord.bytes.append(buf, std::min<int>(n, 256 - int(m_idleRecord.bytes.size())));
            continue;
        }
        if (!m_waiting)
            continue; // stray bytes between requests
        // At most 600 raw bytes are kept per exchange record.
        if (m_record.raw.size() < 600)
            m_record.raw.append(buf, std::min<int>(n, 600 - int(m_record.raw.size())));
        for (int i = 0; i < n; ++i) {
            const auto before = m_link.RxAllHex.size();
            const FrameAssembler::Step step = m_link.Feed(uint8_t(buf[i]));
            // The assembler took a byte when RxAllHex grew. The first such byte fixes the
            // first-byte time, and any taken byte after a complete valid answer spoils the
            // exchange.
            if (m_link.RxAllHex.size() != before) {
                if (m_firstByteNs < 0)
                    m_firstByteNs = m_sentAt.nsecsElapsed();
                m_anyByte = true;
                if (m_valid)
                    m_garbled = true; // more after a finished answer
            }
            // Status 0 marks a finished valid frame and a positive status a frame error; a
            // negative status changes neither flag.
            if (step.status == 0)
                m_valid = true;
            else if (step.status > 0)
                m_garbled = true;
        }
    }
    if (!m_waiting)
        return;
    // Clean: one valid answer and nothing else heard. A line error that came
    // with its last bytes is delivered right after them, so the answer is
    // taken on the next turn of the event loop, unless that error came.
    if (m_valid && !m_garbled && m_link.RxAllHex.size() == qsizetype(m_link.AnswerLen) * 3) {
        // The queued check compares exchange numbers, so it does nothing when this exchange has
        // already ended and another begun.
        const int exchange = m_exchangeNo;
        QMetaObject::invokeMethod(this, [this, exchange] {
            if (exchange == m_exchangeNo && m_waiting && !m_garbled)
                Finish(Heard::Clean);
        }, Qt::QueuedConnection);
        return;
    }
    // A valid answer with more bytes heard than it holds counts as garbled.
    if (m_valid)
        m_garbled = true;
    if (m_anyByte)
        RestartQuiet(); // an answer is under way: wait for its end or for quiet
}

void TBusScanner::RestartQuiet()
{
    // Never beyond the hard limit: a babbling line never goes quiet.
    const qint64 left = m_hardLimitMs - m_sentAt.elapsed();
    // Each restart allows at most m_quietMs more, and never beyond m_hardLimitMs from sending;
    // reaching that limit finishes as Garbled.
    if (left <= 0) {
        Finish(Heard::Garbled);
        return;
    }
    m_timer->start(int(std::min<qint64>(m_quietMs, left)));
}

void TBusScanner::OnLineError(int errors)
{
    // While listening idle, errors are only counted. During an exchange they spoil it, their bits
    // are collected in the record, and the wait runs on until the line is quiet.
    if (m_idle) {
        ++m_idleRecord.errorCount;
        return;
    }
    if (!m_waiting)
        return;
    m_record.errorMask |= errors;
    ++m_record.errorCount;
    m_garbled = m_anyByte = true;
    RestartQuiet();
}

void TBusScanner::OnTimer()
{
    // An answer that came in while this process was held up may still wait
    // undelivered behind the timer (an in-process bus posts it as an event):
    // it came in time. Deliver it first; when it ended the wait or restarted
    // the quiet timer, the window is not over.
    const int exchange = m_exchangeNo;
    QCoreApplication::sendPostedEvents();
    // The unchanged exchange number, the wait still open and the timer not restarted show that no
    // delivered event took over.
    if (exchange != m_exchangeNo || !m_waiting || m_timer->isActive())
        return;
    // At the end of the window a valid, unspoilt answer is Clean, any heard byte or line error is
    // Garbled, and nothing at all is Silence. Listen's wait also ends here.
    if (m_valid && !m_garbled)
        Finish(Heard::Clean);
    else
        Finish(m_anyByte || m_garbled ? Heard::Garbled : Heard::Silence);
}

void TBusScanner::Report(TFoundDevice device)
{
    // Stamps the current rate, so a multi-rate scan shows at which rate each device answered.
    device.baud = m_link.BaudValue();
    m_found << device;
    emit found(device);
}

// ---------------------------------------------------------------- primary scan

bool TBusScanner::ScanPrimary(int from, int to)
{
    // A bad range replaces the warnings and starts nothing.
    if (from < 0 || to > 250 || from > to) {
        m_warnings = {QStringLiteral("The address range must lie within 0..250.")};
        emit warning(m_warnings.first());
        return false;
    }
    if (!Begin())
        return false;
    const int total = to - from + 1;
    ScanRange(from, to, 0, total);
    if (!m_cancel && !m_lost)
        emit progress(total, total, QString());
    End();
    return !m_cancel && !m_lost;
}

bool TBusScanner::ScanPrimaryRates(int from, int to, const QList<int> &rates)
{
    // With no rate or one rate this falls back to ScanPrimary; the single rate is set first.
    if (rates.size() <= 1) {
        if (rates.size() == 1)
            SetRate(rates.first());
        return ScanPrimary(from, to);
    }
    if (from < 0 || to > 250 || from > to) {
        m_warnings = {QStringLiteral("The address range must lie within 0..250.")};
        emit warning(m_warnings.first());
        return false;
    }
    if (!Begin())
        return false;
    const int span = to - from + 1;
    // One Begin covers every pass, and progress counts over range size times rates. For example,
    // 0..250 at three rates gives 251 × 3 = 753 steps, and the second pass starts at 251.
    const int total = span * int(rates.size());
    for (int i = 0; i < rates.size() && !m_cancel && !m_lost; ++i) {
        SetRate(rates.at(i));
        ScanRange(from, to, i * span, total);
    }
    if (!m_cancel && !m_lost)
        emit progress(total, total, QString());
    End();
    return !m_cancel && !m_lost;
}

bool TBusScanner::ScanRange(int from, int to, int doneBefore, int total)
{
    const QString at = QStringLiteral(" at %1").arg(m_link.BaudValue());
    // The rate is shown only when the total covers more than this range, which is the multi-rate
    // case.
    const bool showRate = total > to - from + 1;
    m_current = QStringLiteral("SND_NKE") + (showRate ? at : QString());
    emit progress(doneBefore, total, m_current);
    // Sent to address 255 with no answer expected.
    Exchange(TMB_Sio::ShortFrame(0x40, 0xFF), Expect::Nothing);
    // Addresses that stayed silent in this pass, with the time their request
    // went out: a valid answer that carries one of them in its A field and
    // comes in the window of a later address is that address's late answer.
    QHash<int, qint64> silentSince;
    QSet<int> rescanned;
    for (int a = from; a <= to && !m_cancel && !m_lost; ++a) {
        m_current = QStringLiteral("Address %1").arg(a) + (showRate ? at : QString());
        emit progress(doneBefore + a - from, total, m_current);
        const qint64 sentNs = m_runClock.nsecsElapsed();
        // The C field is taken from the link's Fcb at each request.
        const Heard h = ExchangeWithRetries(TMB_Sio::ShortFrame(m_link.Fcb ? 0x7B : 0x5B, uint8_t(a)), Expect::Long);
        if (h == Heard::Silence)
            silentSince.insert(a, sentNs);
        if (h == Heard::Clean) {
            TFoundDevice d = DeviceFromAnswer(AnswerBytes());
            const int own = d.address;
            // Example: address 5 stays silent, and an answer whose A field is 5 arrives in the
            // window of address 7. With AutoTimeout, 5 to 7 leave silentSince and the loop resumes
            // at 5 with windows widened by the new sample. rescanned allows this only once per
            // address.
            if (own != a && silentSince.contains(own) && m_lastFirstByteNs >= 0) {
                // The late answer of an earlier address: its delay counts from its own request.
                const int baud = m_link.BaudValue();
                const double late = double(m_lastFirstByteNs - silentSince.value(own)) / 1e6
                    - TLineDelay::FrameMs(5, baud) - TLineDelay::FrameMs(1, baud);
                // The sample Exchange took from this window is replaced by the delay measured from
                // own's request.
                if (m_lastSampleAdded)
                    m_delay.RemoveLast();
                m_delay.Add(int(late + 0.5));
                silentSince.remove(own);
                if (AutoTimeout && !rescanned.contains(own)) {
                    // Wider windows now: ask again from that address on.
                    rescanned.insert(own);
                    Warn(QStringLiteral("Address %1 answered %2 ms late; the answer window is widened and the "
                                        "addresses from %1 on are asked again.").arg(own).arg(int(late + 0.5)));
                    for (int k = own; k <= a; ++k)
                        silentSince.remove(k);
                    a = own - 1;
                    continue;
                }
                Warn(QStringLiteral("Address %1 answered %2 ms after its request, after its answer window: "
                                    "use a longer time-out (or auto).").arg(own).arg(int(late + 0.5)));
                // Without a rescan, the device is reported under the address in its own answer.
                Report(d);
                continue;
            }
            // Otherwise the device is listed under the address asked, whatever its A field says.
            d.address = a;
            Report(d);
        } else if (h == Heard::Garbled) {
            // A garbled answer is listed as a collision entry with only the address set.
            TFoundDevice d;
            d.address = a;
            d.collision = true;
            Warn(QStringLiteral("Address %1: garbled answers (several devices?); the secondary search tells them apart.").arg(a));
            Report(d);
        }
    }
    return !m_cancel && !m_lost;
}

// ---------------------------------------------------------------- secondary search

QString TBusScanner::MaskText(const std::array<uint8_t, 8> &nibbles)
{
    QString t;
    for (uint8_t n : nibbles)
        t += QStringLiteral("0123456789ABCDEF").at(n & 0xF);
    return t;
}

void TBusScanner::AddProgress(double share)
{
    // The shares of the search tree add up to the share given to Search. Progress is sent in
    // thousandths and capped at 1000.
    m_searched += share;
    emit progress(std::min(1000, int(m_searched * 1000 + 0.5)), 1000, m_current);
}

TBusScanner::Probe TBusScanner::ProbeMask(const std::array<uint8_t, 8> &n, TFoundDevice *device)
{
    if (m_cancel || m_lost)
        return Probe::Failed;
    m_current = QStringLiteral("Mask %1").arg(MaskText(n));
    emit progress(std::min(1000, int(m_searched * 1000 + 0.5)), 1000, m_current);
    QByteArray data;
    // Digit pairs are packed from the last pair to the first, so mask "12345678" gives the bytes
    // 78 56 34 12, least significant byte first.
    for (int i = 3; i >= 0; --i)
        data += char(uint8_t(n[size_t(2 * i)] << 4 | n[size_t(2 * i + 1)]));
    data += QByteArray(4, char(0xFF)); // any manufacturer, version and medium
    if (m_cancel)
        return Probe::Failed;
    ++m_selections;
    // The selection goes to 253 (0xFD); only a garbled acknowledgement is retried, and each try
    // counts as a selection.
    QByteArray select = TMB_Sio::LongFrame(m_link.Fcb ? 0x73 : 0x53, 0xFD, 0x52, data);
    Heard h = Exchange(select, Expect::Ack);
    for (int retry = 0; h == Heard::Garbled && retry < MaxRetries; ++retry) {
        ++m_selections;
        h = Exchange(select, Expect::Ack);
    }
    switch (h) {
    case Heard::Failed: return Probe::Failed;
    case Heard::Silence: return Probe::None;
    case Heard::Garbled: return Probe::Several;
    case Heard::Clean: break;
    }
    // After a clean acknowledgement, the selected device is read at 253.
    h = ExchangeWithRetries(TMB_Sio::ShortFrame(m_link.Fcb ? 0x7B : 0x5B, 0xFD), Expect::Long);
    switch (h) {
    case Heard::Failed: return Probe::Failed;
    case Heard::Garbled: return Probe::Several;
    case Heard::Silence:
        Warn(QStringLiteral("Mask %1: a device acknowledged the selection but did not answer.").arg(MaskText(n)));
        return Probe::None;
    case Heard::Clean: break;
    }
    *device = DeviceFromAnswer(AnswerBytes());
    device->bySelection = true;
    // Answers of several devices that merged on the line can pass the frame
    // checks. Such an answer's ID need not fit the mask, and its ID,
    // manufacturer, version and medium together select no device.
    bool wildcards = false;
    for (int i = 0; i < 8; ++i) {
        const uint8_t want = n[size_t(i)];
        // A fixed mask digit that differs from the ID, or an ID that is not eight digits long,
        // means a merged answer, so the node is split further.
        if (want != 0xF && (device->id.size() != 8 || QStringLiteral("0123456789ABCDEF").indexOf(device->id.at(i)) != want))
            return Probe::Several;
        wildcards = wildcards || want == 0xF;
    }
    const QByteArray frame = AnswerBytes();
    // With wildcards in the mask, selecting the answer's exact bytes confirms a real device;
    // silence to that selection makes it Several.
    if (wildcards && frame.size() >= 17) {
        // ID (least significant byte first), manufacturer, version, medium.
        const QByteArray exact = frame.mid(7, 8);
        if (m_cancel)
            return Probe::Failed;
        ++m_selections;
        h = ExchangeWithRetries(TMB_Sio::LongFrame(m_link.Fcb ? 0x73 : 0x53, 0xFD, 0x52, exact), Expect::Ack);
        if (h == Heard::Failed)
            return Probe::Failed;
        if (h == Heard::Silence)
            return Probe::Several;
    }
    return Probe::One;
}

namespace {
int FirstFree(uint8_t freeMask)
{
    // The index of the lowest set bit, which is the leftmost free mask digit. For example,
    // 0b00000110 gives 1. -1 means no digit is free.
    for (int i = 0; i < 8; ++i)
        if (freeMask & (1u << i))
            return i;
    return -1;
}
}

bool TBusScanner::Search(std::array<uint8_t, 8> nibbles, uint8_t freeMask, double share)
{
    // Probe the node; on several devices split it on its first free digit
    // (0-9, A-E), and when those digits explain fewer than the two devices
    // that collided, split once more with that digit kept as F (that branch
    // meets the devices found under the digits again; they are not reported
    // twice). Each returns the devices seen below the node (a collision that
    // cannot be split counts 2), or -1 when the search stops.
    std::function<int(const std::array<uint8_t, 8> &, uint8_t, double)> split;
    std::function<int(const std::array<uint8_t, 8> &, uint8_t, double)> node =
        [&](const std::array<uint8_t, 8> &n, uint8_t free, double part) -> int {
        TFoundDevice d;
        switch (ProbeMask(n, &d)) {
        case Probe::Failed:
            return -1;
        case Probe::None:
            AddProgress(part);
            return 0;
        case Probe::One: {
            // A device found again, for example by the F branch of split, is counted but not
            // reported twice.
            bool known = false;
            for (const TFoundDevice &f : m_found)
                known = known || f.sameDevice(d);
            if (!known)
                Report(d);
            AddProgress(part);
            return 1;
        }
        case Probe::Several:
            break;
        }
        return split(n, free, part);
    };
    split = [&](const std::array<uint8_t, 8> &n, uint8_t free, double part) -> int {
        const int pos = FirstFree(free);
        // No free digit is left, so the mask is a full ID that several devices answer to. It
        // counts as 2 so the parent needs no F branch.
        if (pos < 0) {
            Warn(QStringLiteral("Mask %1: several devices answer and cannot be told apart by their ID.").arg(MaskText(n)));
            AddProgress(part);
            return 2;
        }
        // The split digit leaves the free set for both the children and the F branch, so the tree
        // is at most eight splits deep.
        const uint8_t rest = uint8_t(free & ~(1u << pos));
        int seen = 0;
        // Each of the digits 0 to E gets a sixteenth of the node's share. The remaining sixteenth
        // goes either straight to progress or to the F branch, so the node's share is used exactly
        // once.
        for (uint8_t digit = 0; digit < 15; ++digit) {
            std::array<uint8_t, 8> child = n;
            child[size_t(pos)] = digit;
            const int r = node(child, rest, part / 16);
            if (r < 0)
                return -1;
            seen += r;
        }
        // Example: mask FFFFFFFF collides, digit 1 at position 0 finds one device and the other 14
        // digits find none. seen is 1, so the F branch searches on with position 1 free next.
        if (seen >= 2) {
            AddProgress(part / 16);
            return seen;
        }
        // Fewer than the two devices that collided: the others carry F at this digit.
        const int r = split(n, rest, part / 16);
        if (r < 0)
            return -1;
        return seen + r;
    };
    return node(nibbles, freeMask, share) >= 0;
}

bool TBusScanner::SearchSecondary(const QString &mask)
{
    // Upper-cased first, so lower-case hex passes. Digit i as F sets bit i of the free mask.
    const QString m = mask.toUpper();
    if (!ValidMask(m)) {
        m_warnings = {QStringLiteral("The ID mask must be 8 hex digits (F: any digit).")};
        emit warning(m_warnings.first());
        return false;
    }
    if (!Begin())
        return false;
    std::array<uint8_t, 8> nibbles{};
    uint8_t freeMask = 0;
    for (int i = 0; i < 8; ++i) {
        nibbles[size_t(i)] = uint8_t(QStringLiteral("0123456789ABCDEF").indexOf(m.at(i)));
        if (nibbles[size_t(i)] == 0xF)
            freeMask |= uint8_t(1u << i);
    }
    m_current = QStringLiteral("SND_NKE");
    emit progress(0, 1000, m_current);
    // An SND_NKE to address 255 with no answer expected, before the first selection.
    Exchange(TMB_Sio::ShortFrame(0x40, 0xFF), Expect::Nothing);
    const bool ok = Search(nibbles, freeMask, 1.0);
    if (!m_cancel && !m_lost) {
        // Leave no device selected.
        Exchange(TMB_Sio::ShortFrame(0x40, 0xFD), Expect::Nothing);
        emit progress(1000, 1000, QString());
    }
    End();
    return ok && !m_cancel && !m_lost;
}

// ---------------------------------------------------------------- timing, rates, line check

int TBusScanner::CurrentExtraMs() const
{
    // The manual setting is always the floor. Example with AutoTimeout, three samples and an
    // estimate of 120 ms: the margin is max(50, 30) = 50, so 170 ms unless ExtraTimeoutMs is
    // larger. With no sample yet, AutoStartMs is used.
    if (!AutoTimeout)
        return ExtraTimeoutMs;
    if (m_delay.Count() == 0)
        return std::max(ExtraTimeoutMs, AutoStartMs);
    // With few answers the spread of the delay is not known yet: a wider margin.
    const int d = m_delay.EstimateMs();
    const int margin = m_delay.Count() < 5 ? std::max(50, d / 4) : TLineDelay::MarginMs(d);
    return std::max(ExtraTimeoutMs, d + margin);
}

QList<int> TBusScanner::BaudSearchOrder()
{
    return {2400, 9600, 300, 1200, 4800, 19200, 38400};
}

namespace {
TVaBaudrate RateEnum(int baud)
{
    // Any rate not listed, 2400 included, maps to 2400.
    switch (baud) {
    case 300: return br300;
    case 600: return br600;
    case 1200: return br1200;
    case 4800: return br4800;
    case 9600: return br9600;
    case 19200: return br19200;
    case 38400: return br38400;
    default: return br2400;
    }
}
} // namespace

void TBusScanner::SetRate(int baud)
{
    m_link.SetBaudrate(RateEnum(baud)); // applied at once when the port is open
}

int TBusScanner::FindBaud(int address, const QList<int> &rates)
{
    // Returns the first rate that got a clean long answer. It returns 0 when no rate did, when the
    // address is bad, or when the search is cancelled.
    if (address < 0 || address > 254 || (address > 250 && address < 253)) {
        m_warnings = {QStringLiteral("The address must be 0..250, 253 or 254.")};
        emit warning(m_warnings.first());
        return 0;
    }
    if (!Begin())
        return 0;
    int found = 0;
    const int total = int(rates.size());
    for (int i = 0; i < total && !found && !m_cancel && !m_lost; ++i) {
        const int rate = rates.at(i);
        SetRate(rate);
        m_current = QStringLiteral("%1 bit/s").arg(rate);
        emit progress(i, total, m_current);
        // SND_NKE first (a device that missed its frame count starts afresh);
        // its acknowledgement alone is not taken as proof: a single E5 can come
        // out of a garbled byte at the wrong rate.
        // (Not at 253: SND_NKE there would end the selection.)
        if (address != 253)
            Exchange(TMB_Sio::ShortFrame(0x40, uint8_t(address)), Expect::Ack);
        if (m_cancel || m_lost)
            break;
        const Heard h = ExchangeWithRetries(TMB_Sio::ShortFrame(m_link.Fcb ? 0x7B : 0x5B, uint8_t(address)), Expect::Long);
        if (h == Heard::Clean) {
            TFoundDevice d = DeviceFromAnswer(AnswerBytes());
            // At 253 or 254 the device keeps the address from its own answer.
            if (address <= 250)
                d.address = address;
            Report(d);
            found = rate;
        }
    }
    if (!m_cancel && !m_lost)
        emit progress(total, total, QString());
    End();
    return m_cancel ? 0 : found;
}

void TBusScanner::Listen(int ms)
{
    // Listens without sending for ms milliseconds in idle mode: OnBytes and OnLineError only
    // count, and the timer's Finish ends the loop. The new exchange number stops any queued check
    // from the last exchange ending this wait.
    if (ms <= 0 || m_cancel || m_lost)
        return;
    m_link.PurgeRx();
    m_idleRecord = TIdleRecord();
    m_idleRecord.listenedMs = ms;
    m_lastIdleByteMs = -1000;
    m_burst = 0;
    m_idle = true;
    m_waiting = true;
    m_idleClock.start();
    ++m_exchangeNo;
    m_timer->start(ms);
    QEventLoop loop;
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
    m_timer->stop();
    m_idle = false;
    m_waiting = false;
    m_haveIdle = true;
}

bool TBusScanner::CheckLine(int address, int count, int listenMs)
{
    // A count below 1 is refused with the same address warning.
    if (address < 0 || address > 254 || (address > 250 && address < 253) || count < 1) {
        m_warnings = {QStringLiteral("The address must be 0..250, 253 or 254.")};
        emit warning(m_warnings.first());
        return false;
    }
    if (!Begin())
        return false;
    const int total = count + 1;
    m_current = QStringLiteral("Listening");
    emit progress(0, total, m_current);
    Listen(listenMs);
    // Windows long enough to hear an answer that comes late, and by how much.
    m_listenExtraMs = std::max(1000, 3 * CurrentExtraMs());
    for (int i = 0; i < count && !m_cancel && !m_lost; ++i) {
        m_current = QStringLiteral("Request %1 of %2").arg(i + 1).arg(count);
        emit progress(i + 1, total, m_current);
        // At 254 an SND_NKE, with an acknowledgement expected, comes before every read.
        if (address == 254) {
            Exchange(TMB_Sio::ShortFrame(0x40, 0xFE), Expect::Ack);
            if (m_cancel || m_lost)
                break;
        }
        Exchange(TMB_Sio::ShortFrame(m_link.Fcb ? 0x7B : 0x5B, uint8_t(address)), Expect::Long);
    }
    // Reset so that later operations use the normal windows.
    m_listenExtraMs = 0;
    if (!m_cancel && !m_lost)
        emit progress(total, total, QString());
    End();
    return !m_cancel && !m_lost;
}

TLineReport TBusScanner::LineReport() const
{
    // The idle record is included only if Listen ran during this operation.
    return Summarize(m_records, m_haveIdle ? &m_idleRecord : nullptr);
}
