/*
 * Simulates the interface's two telegrams. records builds the first telegram by default, adding
 * records according to firstL and padding it with a manufacturer block. An empty SND_UD with CI
 * 0x51 sets secondNext, so the next records call returns the counter and timer telegram once and
 * then clears the flag. applyData with CI 0x51 and data writes the address, ID, counters and
 * timer. linkReset counts its calls in refreshes and adds one to energy.
 */
#include "sim/sx642device.h"

namespace sim {

Sx642Device::Sx642Device()
{
    setManufacturer(QStringLiteral("NEO"));
    address = 15;
    id = 0x64200001;
    version = 0x20;
    medium = 0x04;
}

QByteArray Sx642Device::records()
{
    tk::Telegram t;
    if (secondNext) {
        secondNext = false;
        t.rec({0x84, 0x40, vif1}, LE(counter1, 4));
        t.rec({0x84, 0x80, 0x40, vif2}, LE(counter2, 4));
        // The 24-bit form sends only the low three bytes, so 0x01000E10 goes out as 0x000E10.
        if (oldTimer)
            t.rec({0x03, 0x7F}, LE(timer & 0xFFFFFF, 3));
        else
            t.rec({0x04, 0x7F}, LE(timer, 4));
        return t.bytes;
    }
    t.rec({0x0C, 0x06}, BCD(energy, 4));
    t.rec({0x0C, 0x14}, BCD(volume, 4));
    // L 0x1E stops after energy and volume; each larger L adds the records of the next layout.
    if (firstL >= 0x3B) {
        t.rec({0x0A, 0x5A}, BCD(flowTemp, 2));
        t.rec({0x0A, 0x5E}, BCD(returnTemp, 2));
        t.rec({0x0B, 0x3B}, BCD(volumeFlow, 3));
        t.rec({0x0B, 0x2D}, BCD(power, 3));
        t.rec({0x0B, 0x27}, BCD(operatingDays, 3));
        t.rec({0x42, 0x6C}, tk::TypeG(dueDate));
    }
    if (firstL >= 0x4A) {
        t.rec({0x0C, 0x78}, BCD(meterId, 4));
        t.rec({0x4C, 0x06}, BCD(dueEnergy, 4));
        t.rec({0x4C, 0x14}, BCD(dueVolume, 4));
    }
    // Manufacturer block up to the L the firmware sends; the error byte last.
    const int rest = firstL - 15 - int(t.bytes.size());
    t.raw(tk::Bytes({0x0F}) + QByteArray(qMax(0, rest - 2), char(0)) + tk::Bytes({errors}));
    return t.bytes;
}

bool Sx642Device::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    // Without data the write only switches the next answer to the second telegram.
    if (data.isEmpty()) {
        secondNext = true;
        return true;
    }
    for (const tk::Rec &r : tk::Walk(data)) {
        if (tk::ApplyIdentity(*this, r, tk::Address | tk::Id))
            continue;
        // Counters match on DIF and DIFEs only, so any VIF is accepted and vif1 and vif2 stay as
        // they are.
        const uint32_t v = uint32_t(tk::FromLE(r.data.left(4)));
        if (r.dif == 0x84 && r.difes == tk::Bytes({0x40}))
            counter1 = v;
        else if (r.dif == 0x84 && r.difes == tk::Bytes({0x80, 0x40}))
            counter2 = v;
        else if (r.is({0x04, 0x7F}) || r.is({0x03, 0x7F}))
            timer = v;
    }
    return true;
}

void Sx642Device::linkReset()
{
    ++refreshes;
    energy = (energy + 1) % 100000000;
}

bool Sx642Device::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    if (key == QLatin1String("firstl")) {
        if (!tk::Number(key, value, 255, &v, error))
            return false;
        // Only the five lengths with a known layout are accepted.
        if (v != 0x1E && v != 0x3B && v != 0x4A && v != 0x4C && v != 0x5B) {
            if (error)
                *error = QStringLiteral("firstl=%1: must be 0x1E, 0x3B, 0x4A, 0x4C or 0x5B").arg(value);
            return false;
        }
        firstL = uint8_t(v);
        return true;
    }
    if (key == QLatin1String("old"))
        return tk::Flag(key, value, &oldTimer, error);
    struct N { const char *key; uint64_t max; uint32_t *field; };
    // Energy and volume are capped at 8 digits because they go out as 4 BCD bytes.
    const N wide[] = {{"energy", 99999999, &energy},       {"volume", 99999999, &volume},
                      {"counter1", 0xFFFFFFFF, &counter1}, {"counter2", 0xFFFFFFFF, &counter2},
                      {"timer", 0xFFFFFFFF, &timer}};
    for (const N &n : wide) {
        if (key == QLatin1String(n.key)) {
            if (!tk::Number(key, value, n.max, &v, error))
                return false;
            *n.field = uint32_t(v);
            return true;
        }
    }
    if (key == QLatin1String("errors") || key == QLatin1String("vif1") || key == QLatin1String("vif2")) {
        if (!tk::Number(key, value, 255, &v, error))
            return false;
        (key == QLatin1String("errors") ? errors : key == QLatin1String("vif1") ? vif1 : vif2) = uint8_t(v);
        return true;
    }
    return Device::configure(key, value, error);
}

} // namespace sim
