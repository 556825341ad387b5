// Replay device: answers each REQ_UD2 with the next of its telegrams, read
// from hex files (two hex digits a byte, separated by blanks or line breaks,
// one frame per file; lines starting with '#' are comments). The files are
// answered in turn and then from the first again; the frames go out exactly
// as written. Every SND_UD is acknowledged.
//
// Kind "replay"; key file=PATH, repeated for several telegrams. Identity
// (address, ID, manufacturer, version, medium) comes from the first frame's
// header when it is a long frame; explicit keys override it.
#pragma once

#include "sim/device.h"

#include <QList>
#include <QStringList>

namespace sim {

class ReplayDevice : public Device {
public:
    QString kind() const override { return QStringLiteral("replay"); }
    QByteArray answerUD2() override;
    bool applyData(uint8_t ci, const QByteArray &data) override;
    bool configure(const QString &key, const QString &value, QString *error) override;
    bool finishConfigure(QString *error) override;

    // Reads one hex file; false with a message on an unreadable file or a
    // token that is not two hex digits.
    static bool ReadHexFile(const QString &path, QByteArray *frame, QString *error);

    QList<QByteArray> frames;
    int next = 0;

private:
    QStringList m_files;
    QStringList m_explicitKeys;
};

} // namespace sim
