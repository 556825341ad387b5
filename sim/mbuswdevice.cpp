/*
 * Simulates a pulse meter whose answer normally carries only the counter and the clock. A CI 0x51
 * write of the single byte 7F arms one full answer, adding the due values and twelve monthly value
 * and date pairs. The flag is cleared when that answer is built, so the next answer is short
 * again. Other CI 0x51 writes can change the address, ID/medium, counter, clock and next due date.
 */
#include "sim/mbuswdevice.h"

namespace sim {

MBusWDevice::MBusWDevice()
{
    setManufacturer(QStringLiteral("MEH"));
    address = 25;
    id = 0x25000001;
    version = 0x10;
    medium = 0x07;
    clock.fix(QDateTime(QDate(2026, 3, 15), QTime(13, 45)));
    for (int k = 0; k < 12; ++k)
        monthly[size_t(k)] = uint32_t(120000 - 1000 * k);
}

QByteArray MBusWDevice::records()
{
    tk::Telegram t;
    t.rec({0x0C, 0x13}, BCD(counter, 4));
    t.rec({0x04, 0x6D}, tk::TypeF(clock.now()));
    if (!fullTelegram)
        return t.bytes;
    // Reset here, so only the next answer after 7F is the full one.
    fullTelegram = false;
    t.rec({0xCC, 0x00, 0x13}, BCD(dueCounter, 4));
    t.rec({0xC2, 0x00, 0x6C}, tk::TypeG(dueDate));
    t.rec({0xC2, 0x0F, 0xEC, 0x7E}, tk::TypeG(nextDue));
    for (int k = 0; k < 12; ++k) {
        // Storage 2 holds the newest month and storage 13 the month eleven months before it.
        t.raw(tk::StorageHeader(0x02, 2 + k, 0x6C) + tk::TypeG(newestMonth.addMonths(-k)));
        t.raw(tk::StorageHeader(0x0C, 2 + k, 0x13) + BCD(monthly[size_t(k)], 4));
    }
    return t.bytes;
}

bool MBusWDevice::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    if (data == tk::Bytes({0x7F})) {
        fullTelegram = true;
        return true;
    }
    for (const tk::Rec &r : tk::Walk(data)) {
        uint64_t v = 0;
        if (tk::ApplyIdentity(*this, r, tk::Address | tk::IdMedium)) {
            continue;
        } else if (r.is({0x0C, 0x13}) && tk::FromBCD(r.data, &v)) {
            counter = uint32_t(v);
        } else if (r.is({0x04, 0x6D})) {
            clock.set(tk::DateTimeFromF(r.data));
        } else if (r.is({0xC2, 0x0F, 0xEC, 0x7E}) && tk::DateFromG(r.data).isValid()) {
            nextDue = tk::DateFromG(r.data);
        }
    }
    return true;
}

bool MBusWDevice::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    if (key == QLatin1String("counter") || key == QLatin1String("duecounter")) {
        if (!tk::Number(key, value, 99999999, &v, error))
            return false;
        (key == QLatin1String("counter") ? counter : dueCounter) = uint32_t(v);
        return true;
    }
    if (key == QLatin1String("due"))
        return tk::DateParam(key, value, &dueDate, error);
    if (key == QLatin1String("nextdue"))
        return tk::DateParam(key, value, &nextDue, error);
    if (key == QLatin1String("errors")) {
        if (!tk::Number(key, value, 255, &v, error))
            return false;
        // Only bits 2..4 are taken from the value: status 0x01 with errors 0xFF becomes 0x1D.
        status = uint8_t((status & ~0x1C) | (v & 0x1C));
        return true;
    }
    if (key == QLatin1String("time"))
        return tk::ClockParam(clock, value, error);
    return Device::configure(key, value, error);
}

} // namespace sim
