/*
 * Feeds master frames straight into a sim::Bus holding one device and takes its raw answers. The
 * helpers build the standard requests and turn an E5 reply into true.
 */
#include "support/simline.h"

#include "sim/replay.h"
#include "support/telegrams.h"

#include <QSignalSpy>

SimLine::SimLine(const QString &description, int waitMs) : waitMs(waitMs)
{
    QString error;
    device = bus.addDevice(description, &error);
    if (!device)
        qFatal("%s", qPrintable(error));
}

QByteArray SimLine::send(const QByteArray &frame)
{
    // The spy is made before feed(), so an answer emitted while feed() runs is already caught and
    // no wait is needed.
    QSignalSpy spy(&bus, &sim::Bus::rawAnswer);
    bus.feed(frame);
    if (spy.isEmpty() && !spy.wait(waitMs))
        return {};
    return spy.first().first().toByteArray();
}

QByteArray SimLine::reqUD2(uint8_t address)
{
    // The bit is toggled before the frame is built, so the first request uses 7B.
    fcb = !fcb;
    return send(tg::ReqUD2(address, fcb));
}

bool SimLine::sndUD(uint8_t address, uint8_t ci, const QByteArray &data)
{
    return send(tg::SndUD(address, ci, data)) == tg::Ack();
}

bool SimLine::nke(uint8_t address) { return send(tg::SndNke(address)) == tg::Ack(); }

QByteArray SimGolden(const QString &relativePath)
{
    QByteArray frame;
    QString error;
    if (!sim::ReplayDevice::ReadHexFile(tg::DataDir() + QLatin1Char('/') + relativePath, &frame, &error))
        qFatal("%s", qPrintable(error));
    return frame;
}
