// TMB_Sio: the M-Bus master link layer on top of the serial channel.
// One request at a time; each request blocks its caller in a local event loop
// (the window stays responsive) until an answer, a time-out or the retry limit.
#pragma once

#include "link/vacomm.h"
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

class QTimer;

class TMB_Sio : public TVaComm {
    Q_OBJECT
public:
    explicit TMB_Sio(QObject *parent = nullptr);
    ~TMB_Sio() override;

    // Header fields of the last valid long frame.
    QString IdText;
    uint8_t Version = 0;
    uint8_t Medium = 0;
    uint8_t StatusByte = 0;
    uint8_t AccessNo = 0;
    QString ManufText;

    std::array<uint8_t, 512> Answer{};
    uint16_t AnswerLen = 0;
    uint8_t Status = 0;
    QByteArray TxFrame;
    QString RxFrameHex;
    QString RxAllHex;

    bool WakeUpFirst = false;
    bool RtsOff = false;
    bool KeepOpen = false;
    uint8_t Retries = 3;
    uint16_t Timeout = 0;
    uint16_t CommandDelay = 2000;

    // Requests. Each runs one transaction; the outcome is read from the fields.
    void ReqUD2(uint8_t address);
    void SndUD(uint8_t address, uint8_t ci, const QByteArray &data);
    void SndAppReset(uint8_t address);
    void SndAppResetSub(uint8_t address, uint8_t subCode);
    void SndBaudSwitch(uint8_t address, uint8_t selector);
    void SndNKE(uint8_t address);
    void SndSelect(uint8_t id0, uint8_t id1, uint8_t id2, uint8_t id3);

    void SetPort(const QString &name);
    void SetBaud(int index);     // 0..8 = br300..br38400
    int BaudValue() const;
    bool WakeUp();

    // Ends a waiting transaction with Status 1 (used when the window closes).
    void Abort();

    // True while a transaction is waiting for its answer.
    bool Busy() const;
};
