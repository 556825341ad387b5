#include "shell/prefetch.h"

#include <QHash>
#include <QSerialPortInfo>
#include <QThread>

#include <fontconfig/fontconfig.h>

#include <future>
#include <mutex>

namespace prefetch {

namespace {

const char *const kPictures[] = {":/pictures/info.jpg", ":/pictures/logo.jpg"};

QStringList ReadPorts()
{
    QStringList ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports << info.systemLocation();
    return ports;
}

QHash<QString, QImage> ReadPictures()
{
    QHash<QString, QImage> pictures;
    for (const char *name : kPictures)
        pictures.insert(QString::fromLatin1(name), QImage(QString::fromLatin1(name)));
    return pictures;
}

struct Pending {
    std::mutex lock;
    std::shared_future<void> fonts;
    std::future<QStringList> ports;
    std::future<QHash<QString, QImage>> pictures;
    QHash<QString, QImage> decoded; // not yet taken
};

Pending &State()
{
    static Pending pending;
    return pending;
}

} // namespace

void Start()
{
    Pending &p = State();
    const std::lock_guard<std::mutex> hold(p.lock);
    if (p.ports.valid())
        return;
    // Qt takes the first thread that asks for its thread data as the main
    // thread (a QFile of the port reader would): make sure it is this one.
    (void)QThread::currentThread();
    // Fonts first: they are needed first (the tab captions). fontconfig keeps
    // the configuration it loads here for every later caller, Qt included.
    std::promise<void> fontsLoaded;
    p.fonts = fontsLoaded.get_future().share();
    p.ports = std::async(std::launch::async, [fontsLoaded = std::move(fontsLoaded)]() mutable {
        FcInit();
        fontsLoaded.set_value();
        return ReadPorts();
    });
}

void StartPictures()
{
    Pending &p = State();
    const std::lock_guard<std::mutex> hold(p.lock);
    if (!p.pictures.valid())
        p.pictures = std::async(std::launch::async, ReadPictures);
}

void WaitForFonts()
{
    Pending &p = State();
    std::shared_future<void> fonts;
    {
        const std::lock_guard<std::mutex> hold(p.lock);
        fonts = p.fonts;
    }
    if (fonts.valid())
        fonts.wait();
}

QStringList SystemPorts()
{
    Pending &p = State();
    std::future<QStringList> ports;
    {
        const std::lock_guard<std::mutex> hold(p.lock);
        ports = std::move(p.ports); // taken once: a later window reads the ports anew
    }
    return ports.valid() ? ports.get() : ReadPorts();
}

QImage Picture(const QString &resource)
{
    Pending &p = State();
    {
        const std::lock_guard<std::mutex> hold(p.lock);
        if (p.pictures.valid())
            p.decoded = p.pictures.get();
        // Each taken once, like the ports.
        if (const auto it = p.decoded.find(resource); it != p.decoded.end()) {
            QImage image = *it;
            p.decoded.erase(it);
            return image;
        }
    }
    return QImage(resource);
}

} // namespace prefetch
