// Simulated cma10/20 room sensor (manufacturer "ELV"): humidity and
// temperature with their minimum and maximum, averaging duration, a digital
// input, a small LCD that shows a text message, and a temperature log.
//
// Three telegram layouts (A[i] counted from the first 0x68):
//   layout 1b (medium 0x1B, L 0x53)   22 digital input, 27 humidity, 33 min,
//     39 max, 43 temperature, 47 min, 51 max, 55 averaging (hours),
//     58 clock (F), 67 fabrication number, 75..79 firmware (5 characters,
//     last first), 81 LCD contrast
//   layout 4d (L 0x4D)                21 fabrication number, 28 digital input,
//     36 / 45 / 54 humidity, min, max, 58 / 62 / 66 temperature, min, max,
//     70 averaging, 73 clock, 78 LCD contrast
//   layout 52 (L 0x52)                22 digital input, 30 / 39 / 48 humidity,
//     min, max, 52 / 56 / 60 temperature, min, max, 64 averaging, 67 clock,
//     76 fabrication number, 81 LCD contrast
// Humidities (%RH) and temperatures (°C) are unsigned 16-bit hundredths. The
// digital input byte: bit 7 message on the LCD, bit 6 message not yet read,
// bits 5..0 the inputs (bit 0 sensor error).
// Temperature log: after SND_NKE the next two REQ_UD2 are answered with the
// log telegrams, first the hourly averages (storage 1..24), then the daily
// averages (storage 1..7), each a record DIF DIFE 65 with two bytes.
// With wake=1 the first REQ_UD2 is answered with a short telegram (only the
// digital input, L 0x13), as the sensor does while it starts measuring.
//
// SND_UD CI 0x51: 01 7A aa (address), 0C 79 id (ID); 0F 01 cc LCD contrast
// 0..63; 0F 02 text (the message, 14 characters a line); 0F 03 erase the
// message.
//
// Kind "cma10"; keys: layout (1b, 4d, 52; sets version and medium too),
// humidity, hmin, hmax, temp, tmin, tmax (hundredths), avg, inputs (0..63),
// fab (8 hex digits), firmware (5 characters), contrast, message, unread,
// wake, time (yyyy-MM-ddThh:mm fixes the clock).
#pragma once

#include "sim/device.h"
#include "sim/telegramkit.h"

#include <array>

namespace sim {

class Cma10Device : public Device {
public:
    enum class Layout { Room1B, Sensor4D, Sensor52 };

    Cma10Device();
    QString kind() const override { return QStringLiteral("cma10"); }
    QByteArray records() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    void linkReset() override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    Layout layout = Layout::Room1B;
    uint16_t humidity = 4567, humidityMin = 3005, humidityMax = 6890;
    uint16_t temperature = 2134, temperatureMin = 1809, temperatureMax = 2500;
    uint8_t averaging = 24;
    uint8_t inputs = 0x01;           // bits 0..5
    uint32_t fabNo = 0x12345678;     // as 8 hex digits
    QByteArray firmware = "V1.23";
    uint8_t contrast = 32;
    QByteArray message = "Hello";    // LCD text, 14 characters a line
    bool unread = true;
    bool wake = false;
    std::array<uint16_t, 24> hourly{};
    std::array<uint16_t, 7> daily{};
    tk::Clock clock;

    int logsPending = 0;             // log telegrams still to answer
    int answered = 0;                // REQ_UD2 answered so far
    uint8_t inputByte() const;

    void setLayout(Layout l);

private:
    QByteArray logRecords(const uint16_t *values, int count) const;
};

} // namespace sim
