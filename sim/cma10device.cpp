/*
 * Simulated cma10/20 sensor model. records builds each RSP_UD, applyData takes SND_UD CI 0x51
 * writes, linkReset arms the log sequence and configure sets fields from key=value text. After
 * SND_NKE, linkReset sets logsPending to 2, so records answers the next two calls with log
 * telegrams before the regular telegram. setLayout keeps version and medium in step with the
 * layout, which fixes the order of the input, humidity, temperature, clock, fabrication number and
 * contrast records.
 */
#include "sim/cma10device.h"

#include <algorithm>

namespace sim {

using tk::Bytes;

namespace {
QByteArray U16(uint16_t v) { return Device::LE(v, 2); }
QByteArray Fab(uint32_t v) { return Device::LE(v, 4); }
} // namespace

Cma10Device::Cma10Device()
{
    setManufacturer(QStringLiteral("ELV"));
    address = 7;
    id = 0x30012345;
    version = 0x01;
    medium = 0x1B;
    clock.fix(QDateTime(QDate(2026, 3, 15), QTime(13, 45)));
    // Hourly values 2000, 2010, ... 2230.
    for (int i = 0; i < 24; ++i)
        hourly[size_t(i)] = uint16_t(2000 + 10 * i);
    daily = {1950, 2010, 1890, 2105, 2200, 1999, 2001};
}

void Cma10Device::setLayout(Layout l)
{
    layout = l;
    // Changing the layout also resets version and medium, overwriting values set before.
    switch (l) {
    case Layout::Room1B:
        version = 0x01;
        medium = 0x1B;
        break;
    case Layout::Sensor4D:
        version = 0x14;
        medium = 0x00;
        break;
    case Layout::Sensor52:
        version = 0x33;
        medium = 0x00;
        break;
    }
}

uint8_t Cma10Device::inputByte() const
{
    // Bit 7 when a message is shown, bit 6 when it is also unread, the low six bits from inputs;
    // e.g. the defaults "Hello", unread and inputs 1 give 0xC1.
    return uint8_t((message.isEmpty() ? 0 : 0x80) | (!message.isEmpty() && unread ? 0x40 : 0) | (inputs & 0x3F));
}

QByteArray Cma10Device::logRecords(const uint16_t *values, int count) const
{
    QByteArray out;
    for (int n = 1; n <= count; ++n)
        out += tk::StorageHeader(0x02, n, 0x65) + U16(values[n - 1]);
    return out;
}

QByteArray Cma10Device::records()
{
    ++answered;
    if (logsPending > 0) {
        --logsPending;
        // The first call after linkReset drops logsPending from 2 to 1 and returns the hourly log;
        // the second drops it from 1 to 0 and returns the daily log.
        return logsPending == 1 ? logRecords(hourly.data(), int(hourly.size()))
                                : logRecords(daily.data(), int(daily.size()));
    }
    tk::Telegram t;
    const QByteArray input = Bytes({0x01, 0xFD, 0x1B, inputByte()});
    // With wake, the short input-only telegram is sent only while answered is 1, i.e. for the
    // first answer overall; log telegrams count too.
    if (wake && answered == 1)
        return input;
    const QByteArray time = tk::TypeF(clock.now());
    auto humidities = [&](int fill) {
        t.fill(fill).rec({0x02, 0xFB, 0x1A}, U16(humidity));
        t.fill(fill).rec({0x12, 0xFB, 0x1A}, U16(humidityMin));
        t.fill(fill).rec({0x22, 0xFB, 0x1A}, U16(humidityMax));
    };
    auto temperatures = [&] {
        t.rec({0x02, 0x65}, U16(temperature));
        t.rec({0x12, 0x65}, U16(temperatureMin));
        t.rec({0x22, 0x65}, U16(temperatureMax));
        t.rec({0x01, 0x72}, Bytes({averaging}));
    };
    switch (layout) {
    case Layout::Room1B: {
        // Firmware is padded with blanks or cut to 5 characters, then reversed: "V1.23" is sent as
        // "32.1V".
        QByteArray fw = firmware.leftJustified(5, ' ', true);
        std::reverse(fw.begin(), fw.end());
        t.raw(input);
        humidities(1);
        temperatures();
        t.rec({0x04, 0x6D}, time).fill(3);
        t.rec({0x0C, 0x78}, Fab(fabNo));
        t.rec({0x0D, 0xFD, 0x0E, 0x05}, fw);
        t.raw(Bytes({0x0F, contrast, 0, 0, 0, 0, 0}));
        break;
    }
    case Layout::Sensor4D:
        t.rec({0x0C, 0x78}, Fab(fabNo));
        t.raw(input);
        humidities(4);
        temperatures();
        t.rec({0x04, 0x6D}, time);
        t.raw(Bytes({0x0F, contrast, 0, 0}));
        break;
    case Layout::Sensor52:
        t.raw(input);
        humidities(4);
        temperatures();
        t.rec({0x04, 0x6D}, time).fill(3);
        t.rec({0x0C, 0x78}, Fab(fabNo));
        t.raw(Bytes({0x0F, contrast, 0, 0, 0, 0}));
        break;
    }
    return t.bytes;
}

bool Cma10Device::applyData(uint8_t ci, const QByteArray &data)
{
    if (ci != 0x51)
        return Device::applyData(ci, data);
    for (const tk::Rec &r : tk::Walk(data)) {
        // Address and ID records are applied first; the rest are taken only as manufacturer
        // records whose first data byte is the command.
        if (tk::ApplyIdentity(*this, r, tk::Address | tk::Id)) {
            continue;
        } else if (r.manufacturer() && !r.data.isEmpty()) {
            const uint8_t command = uint8_t(r.data[0]);
            // A contrast record must hold exactly one value of at most 63; otherwise it is ignored
            // without error.
            if (command == 0x01 && r.data.size() == 2 && uint8_t(r.data[1]) <= 63) {
                contrast = uint8_t(r.data[1]);
            } else if (command == 0x02) {
                // Text beyond 15 * 14 = 210 bytes is dropped; an empty text clears the message and
                // the unread flag.
                message = r.data.mid(1, 15 * 14);
                unread = !message.isEmpty();
            } else if (command == 0x03) {
                message.clear();
                unread = false;
            }
        }
    }
    // Always true, so the bus acknowledges any CI 0x51 frame, even one with unknown records.
    return true;
}

void Cma10Device::linkReset() { logsPending = 2; }

bool Cma10Device::configure(const QString &key, const QString &value, QString *error)
{
    uint64_t v = 0;
    // Parses a value of at most 0xFFFF into the given field; on error the field keeps its value.
    auto u16 = [&](uint16_t *field) {
        if (!tk::Number(key, value, 0xFFFF, &v, error))
            return false;
        *field = uint16_t(v);
        return true;
    };
    if (key == QLatin1String("layout")) {
        const QString l = value.trimmed().toLower();
        if (l == QLatin1String("1b"))
            setLayout(Layout::Room1B);
        else if (l == QLatin1String("4d"))
            setLayout(Layout::Sensor4D);
        else if (l == QLatin1String("52"))
            setLayout(Layout::Sensor52);
        else {
            if (error)
                *error = QStringLiteral("layout=%1: must be 1b, 4d or 52").arg(value);
            return false;
        }
        return true;
    }
    if (key == QLatin1String("humidity"))
        return u16(&humidity);
    if (key == QLatin1String("hmin"))
        return u16(&humidityMin);
    if (key == QLatin1String("hmax"))
        return u16(&humidityMax);
    if (key == QLatin1String("temp"))
        return u16(&temperature);
    if (key == QLatin1String("tmin"))
        return u16(&temperatureMin);
    if (key == QLatin1String("tmax"))
        return u16(&temperatureMax);
    if (key == QLatin1String("avg") || key == QLatin1String("inputs") || key == QLatin1String("contrast")) {
        const uint64_t max = key == QLatin1String("avg") ? 255 : key == QLatin1String("inputs") ? 63 : 63;
        if (!tk::Number(key, value, max, &v, error))
            return false;
        (key == QLatin1String("avg") ? averaging : key == QLatin1String("inputs") ? inputs : contrast) = uint8_t(v);
        return true;
    }
    if (key == QLatin1String("fab")) {
        bool ok = false;
        // Read as hex; more than 8 characters after trimming is refused, e.g. "123456789".
        const uint32_t f = value.trimmed().toUInt(&ok, 16);
        if (!ok || value.trimmed().size() > 8) {
            if (error)
                *error = QStringLiteral("fab=%1: must be up to 8 hex digits").arg(value);
            return false;
        }
        fabNo = f;
        return true;
    }
    if (key == QLatin1String("firmware")) {
        // Longer firmware text is cut to 5 characters; records pads shorter text with blanks.
        firmware = value.toLatin1().left(5);
        return true;
    }
    if (key == QLatin1String("message")) {
        message = value.toLatin1().left(15 * 14);
        unread = !message.isEmpty();
        return true;
    }
    if (key == QLatin1String("unread"))
        return tk::Flag(key, value, &unread, error);
    if (key == QLatin1String("wake"))
        return tk::Flag(key, value, &wake, error);
    if (key == QLatin1String("time"))
        return tk::ClockParam(clock, value, error);
    return Device::configure(key, value, error);
}

} // namespace sim
