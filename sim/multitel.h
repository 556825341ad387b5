// Meter whose readout takes several telegrams: every telegram but the last
// ends with DIF 1F ("more records follow"); the master reads on with REQ_UD2
// and the frame count bit toggled. A REQ_UD2 with the bit not toggled gets the
// same telegram again (the bus repeats it); SND_NKE starts the readout over.
//
// Telegram k (counted from 0) of n holds `records` volume records, storage
// numbers k*records .. k*records+records-1, each 1000 litres times (storage + 1);
// the first also the energy (kWh) and the meter clock; the last ends with
// DIF 0F and two manufacturer bytes (AA 55).
//
// Kind "multitel"; keys besides the common ones: telegrams (1..16, default 3),
// records (1..20 a telegram, default 4), energy (kWh).
#pragma once

#include "sim/device.h"

namespace sim {

class MultiTelegramDevice : public Device {
public:
    MultiTelegramDevice();
    QString kind() const override { return QStringLiteral("multitel"); }
    QByteArray records() override;
    void linkReset() override;
    bool configure(const QString &key, const QString &value, QString *error) override;

    int telegrams = 3;
    int recordsPerTelegram = 4;
    uint32_t energyKWh = 4711;
    int next = 0;   // telegram of the next new REQ_UD2
    int served = 0; // telegrams laid out so far (for tests)

    // The records of telegram k (0-based).
    QByteArray telegram(int k) const;
};

} // namespace sim
