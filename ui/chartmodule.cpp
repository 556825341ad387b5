/*
 * Finds and loads the chart library once per process. Dirs supplies the folders, and
 * ChartModuleCandidates turns them into file paths. Load tries each existing file and resolves its
 * entry point. ChartModule keeps the result in a function-local static, so any test folders must
 * be set before the first ChartModule call; after that the answer never changes.
 */
#include "ui/chartmodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <optional>

#ifndef TESSAM_CHART_MODULE_FILE
#error "TESSAM_CHART_MODULE_FILE (the module's file name) is set by the build"
#endif
#ifndef TESSAM_CHART_MODULE_INSTALL_DIR
#error "TESSAM_CHART_MODULE_INSTALL_DIR (the module's folder relative to the program's) is set by the build"
#endif

namespace {

// An empty optional means the default folders; a set but empty list means no folders at all.
std::optional<QStringList> &DirsForTests()
{
    static std::optional<QStringList> dirs;
    return dirs;
}

QStringList Dirs()
{
    if (DirsForTests())
        return *DirsForTests();
    // Every place is relative to the program's own folder, so the module
    // comes from where the program itself was installed or built.
    const QString app = QCoreApplication::applicationDirPath();
    // Search order: the install folder, the program's folder, then its parent.
    return {QDir::cleanPath(app + QLatin1Char('/') + QStringLiteral(TESSAM_CHART_MODULE_INSTALL_DIR)), app,
            QDir::cleanPath(app + QStringLiteral("/.."))};
}

struct Loaded {
    TChartModule *module = nullptr;
    QString why;
};

Loaded Load()
{
    using Entry = TChartModule *(*)(int revision);
    QStringList tried;
    for (const QString &file : ChartModuleCandidates()) {
        // Files that don't exist are skipped without a note, so the reason lists only real load
        // failures.
        if (!QFileInfo(file).isFile())
            continue;
        // Kept loaded to the end: Qt Charts keeps global state that must not
        // go away under widgets still alive.
        QLibrary lib(file);
        lib.setLoadHints(QLibrary::PreventUnloadHint);
        if (!lib.load()) {
            tried << lib.errorString();
            continue;
        }
        const auto entry = reinterpret_cast<Entry>(lib.resolve("tessam_chart_module"));
        if (!entry) {
            tried << QStringLiteral("%1 is not a chart module").arg(file);
            continue;
        }
        // The entry point gives nullptr for a revision it does not serve.
        if (TChartModule *m = entry(TChartModule::kRevision))
            return {m, QString()};
        tried << QStringLiteral("%1 is a chart module of another version").arg(file);
    }
    if (tried.isEmpty())
        return {nullptr, QStringLiteral("%1 not found").arg(QStringLiteral(TESSAM_CHART_MODULE_FILE))};
    return {nullptr, tried.join(QStringLiteral("; "))};
}

} // namespace

QStringList ChartModuleCandidates()
{
    QStringList files;
    for (const QString &dir : Dirs())
        files << dir + QLatin1Char('/') + QStringLiteral(TESSAM_CHART_MODULE_FILE);
    // removeDuplicates keeps the first occurrence, for example when the install folder cleans to
    // the program's own folder.
    files.removeDuplicates();
    return files;
}

TChartModule *ChartModule(QString *why)
{
    // Initialised once, on the first call. A failure is cached too, so a module installed later is
    // not picked up.
    static const Loaded loaded = Load();
    if (why)
        *why = loaded.why;
    return loaded.module;
}

void SetChartModuleDirsForTests(const QStringList &dirs) { DirsForTests() = dirs; }
