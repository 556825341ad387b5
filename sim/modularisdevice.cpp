/*
 * Simulates a water meter whose telegram carries the counter, the clock, the due date with its
 * counter, the next due date, the fabrication number and a manufacturer record with the pulse
 * multiplier. records() builds the telegram from the current fields on every readout, so changes
 * from applyData() or configure() show in the next answer. applyData() takes SND_UD CI 0x51 writes
 * until write protection is on. configure() sets the same fields from text keys.
 */
#include "sim/modularisdevice.h"

namespace sim {

ModularisDevice::ModularisDevice()
{
    setManufacturer(QStringLiteral("NZR"));
    address = 17;
    id = 0x17000001;
    version = 0x01;
    medium = 0x06;
    clock.fix(QDateTime(QDate(2026, 3, 15), QTime(13, 45)));
}

QByteArray ModularisDevice::records()
{
    // Bit 1 is rebuilt from writeProtected on every readout, so protection set by a 0F 55 write or
    // by the "protect" key shows at once; the other status bits are kept.
    status = uint8_t((status & ~0x02) | (writeProtected ? 0x02 : 0));
    tk::Telegram t;
    t.rec({0x0C, 0x13}, BCD(counter, 4));
    t.rec({0x04, 0x6D}, tk::TypeF(clock.now()));
    t.rec({0x42, 0x6C}, tk::TypeG(dueDate));
    t.rec({0x4C, 0x13}, BCD(dueCounter, 4));
    t.rec({0x42, 0xEC, 0x7E}, tk::TypeG(nextDue));
    t.rec({0x0C, 0x78}, LE(fabNo, 4));
    // The manufacturer record is DIF 0F, the multiplier as two little-endian bytes, then a zero
    // byte; multiplier 1000 gives 0F E8 03 00.
    t.raw(tk::Bytes({0x0F}) + LE(multiplier, 2) + tk::Bytes({0x00}));
    return t.bytes;
}

bool ModularisDevice::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    for (const tk::Rec &r : tk::Walk(data)) {
        uint64_t v = 0;
        // Identity records are checked before the protection test, so address and ID writes still
        // work on a protected meter.
        if (tk::ApplyIdentity(*this, r, tk::Address | tk::IdMedium)) {
            continue;
        } else if (r.manufacturer()) {
            // Only a record with exactly the one byte 55 sets protection; nothing in applyData
            // clears it again.
            if (r.data == tk::Bytes({0x55}))
                writeProtected = true;
        } else if (writeProtected) {
            // Once protection is on, every later value record in the same telegram is dropped as
            // well.
            continue;
        } else if (r.is({0x44, 0x13}) && tk::FromBCD(r.data, &v)) {
            counter = uint32_t(v);
        } else if (r.is({0x04, 0x6D})) {
            clock.set(tk::DateTimeFromF(r.data));
        } else if (r.is({0x42, 0x6C}) && tk::DateFromG(r.data).isValid()) {
            dueDate = tk::DateFromG(r.data);
        } else if (r.is({0x42, 0xEC, 0x7E}) && tk::DateFromG(r.data).isValid()) {
            nextDue = tk::DateFromG(r.data);
        }
    }
    // The telegram is acknowledged even when protected records were dropped.
    return true;
}

bool ModularisDevice::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    if (key == QLatin1String("counter") || key == QLatin1String("duecounter")) {
        if (!tk::Number(key, value, 99999999, &v, error))
            return false;
        (key == QLatin1String("counter") ? counter : dueCounter) = uint32_t(v);
        return true;
    }
    if (key == QLatin1String("fab")) {
        bool ok = false;
        // The text is parsed as hex, so the digits stay as written: "98765432" is stored as
        // 0x98765432.
        const uint32_t f = value.trimmed().toUInt(&ok, 16);
        if (!ok || value.trimmed().size() > 8) {
            if (error)
                *error = QStringLiteral("fab=%1: must be up to 8 digits (0-9, A-F)").arg(value);
            return false;
        }
        fabNo = f;
        return true;
    }
    if (key == QLatin1String("due"))
        return tk::DateParam(key, value, &dueDate, error);
    if (key == QLatin1String("nextdue"))
        return tk::DateParam(key, value, &nextDue, error);
    if (key == QLatin1String("multiplier")) {
        if (!tk::Number(key, value, 0xFFFF, &v, error))
            return false;
        multiplier = uint16_t(v);
        return true;
    }
    if (key == QLatin1String("protect"))
        return tk::Flag(key, value, &writeProtected, error);
    if (key == QLatin1String("errors")) {
        if (!tk::Number(key, value, 255, &v, error))
            return false;
        // Status bit 1 is kept, and only bits 3..6 of the value are used; errors=255 adds 0x78.
        status = uint8_t((status & 0x02) | (v & 0x78));
        return true;
    }
    if (key == QLatin1String("time"))
        return tk::ClockParam(clock, value, error);
    return Device::configure(key, value, error);
}

} // namespace sim
