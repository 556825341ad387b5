#include "shell/app.h"

#include "link/guard.h"
#include "shell/automation.h"
#include "ui/controls.h"
#include "shell/mainwindow.h"
#include "shell/prefetch.h"
#include "shell/settings.h"
#include "shell/tapplication.h"
#include "sim/demo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextStream>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// The settings file of a demo run, in the working directory, so that the
// user's own settings are never touched by trying the demo.
const char *const kDemoSettings = "tessam-demo.ini";

void WriteLine(const QByteArray &line)
{
    QByteArray out = line + '\n';
    const char *p = out.constData();
    qsizetype left = out.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, size_t(left));
        if (n <= 0)
            return; // the reader has gone; nothing more to tell it
        p += n;
        left -= n;
    }
}

// Puts the demo bus address into Comport_Box (selected) and holds the port
// open, so requests skip the command delay. The address field keeps 254:
// on the demo bus only the four-port adapter answers it.
void UseDemoPort(TForm1 *main, const QString &address)
{
    GuardedCall([&] {
        QComboBox *box = main->Comport_Box;
        if (box->currentText() != address) {
            int i = box->findText(address);
            if (i < 0) {
                box->addItem(address);
                i = box->count() - 1;
            }
            box->setCurrentIndex(i);
            main->Comport_BoxChange();
        }
        if (!main->COM_Open_CheckBox->isChecked())
            main->COM_Open_CheckBox->setChecked(true);
    });
}

// The program's command line.
struct CommandLine {
    QCommandLineParser parser;
    const QCommandLineOption settingsOption{
        QStringLiteral("settings"),
        QStringLiteral("Use settings file <FILE> instead of tessam.ini in the working directory."),
        QStringLiteral("FILE")};
    const QCommandLineOption demoOption{
        QStringLiteral("demo"),
        QStringLiteral("Start a simulated M-Bus with demo devices and connect the port to it "
                       "(settings in %1 unless --settings is given).")
            .arg(QString::fromLatin1(kDemoSettings))};
    const QCommandLineOption automationOption{
        QStringLiteral("automation"),
        QStringLiteral("Read JSON commands from standard input, one per line, and answer each "
                       "with one JSON line on standard output (see README).")};
    CommandLine()
    {
        parser.setApplicationDescription(QStringLiteral(
            "Service tool for M-Bus meters and modules: connect, identify, read and configure."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(settingsOption);
        parser.addOption(demoOption);
        parser.addOption(automationOption);
    }
};

// --help and --version are answered without the GUI, so they work where no
// display is available.
void AnswerHelpWithoutDisplay(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--help" || a == "-h" || a == "-?" || a == "--help-all" || a == "--version" || a == "-v") {
            QCoreApplication core(argc, argv);
            QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
            QCoreApplication::setApplicationVersion(QStringLiteral("4.0"));
            CommandLine cl;
            cl.parser.process(core); // prints and exits (also on a bad option)
            return;
        }
    }
}

} // namespace

int TessamMain(int argc, char **argv)
{
    AnswerHelpWithoutDisplay(argc, argv);
    // The port list is read on a second thread while the application object
    // and the window are made; the pictures once image readers can be loaded.
    prefetch::Start();
    TApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("4.0"));
    Q_INIT_RESOURCE(resources);
    prefetch::StartPictures();

    CommandLine cl;
    QCommandLineParser &parser = cl.parser;
    const QCommandLineOption &settingsOption = cl.settingsOption;
    const QCommandLineOption &demoOption = cl.demoOption;
    const QCommandLineOption &automationOption = cl.automationOption;
    parser.process(app);

    const bool demo = parser.isSet(demoOption);
    QString iniFile;
    if (parser.isSet(settingsOption))
        iniFile = QFileInfo(parser.value(settingsOption)).absoluteFilePath();
    else if (demo)
        iniFile = QDir::current().absoluteFilePath(QString::fromLatin1(kDemoSettings));

    // The demo bus runs in this process and lives as long as the application.
    QString demoAddress;
    if (demo) {
        demoAddress = StartDemoBus(&app);
        if (demoAddress.isEmpty()) {
            QTextStream(stderr) << "tessam: the demo bus could not be started\n";
            return 1;
        }
        // The demo's own settings file starts on the new bus address with the
        // port held open, so an address from an earlier run is never opened.
        if (!parser.isSet(settingsOption)) {
            TSettings settings(iniFile);
            if (!settings.IsReadOnly())
                settings.Write({{QStringLiteral("Port"), demoAddress}, {QStringLiteral("Portao"), QStringLiteral("true")}});
        }
    }

    // In automation mode message boxes are recorded from the very start.
    std::unique_ptr<TAutomation> automation;
    if (parser.isSet(automationOption)) {
        std::signal(SIGPIPE, SIG_IGN);
        automation = std::make_unique<TAutomation>(WriteLine);
        QObject::connect(automation.get(), &TAutomation::quitRequested, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    }

    // Pages are built when first needed, so the window shows at once.
    std::unique_ptr<TForm1> main(CreateForms(iniFile, TPageBuild::OnDemand));
    if (demo)
        UseDemoPort(main.get(), demoAddress);
    main->show();
    if (automation)
        automation->ReadStandardInput();
    const int rc = app.exec();
    main.reset();
    return rc;
}
