// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: parameters, settings, translation, the main window, an optional script, the loop.
#include "app/CpuBudget.h"
#include "app/DebugLog.h"
#include "app/RememberedSettings.h"
#include "app/Settings.h"
#include "app/Translation.h"
#include "app/Watchdog.h"
#include "batch/BatchCtrl.h"
#include "batch/ScriptFile.h"
#include "batch/UnattendedRun.h"
#include "batch/UnattendedRunWiring.h"
#include "gui/Body.h"
#include "gui/WindowKeeper.h"

#include <QApplication>
#include <QDebug>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

#include <cstdio>
#include <memory>

namespace {

const char usage[]
    = "Usage: pellucidor [options]\n"
      "  -c FILE               configuration file instead of config.cfg beside the executable\n"
      "  -config FILE          the same; wins over -c\n"
      "  -d FOLDER             data folder (DataRoot), where the data file dialogs start\n"
      "  -br FOLDER            batch folder (BatchRoot), where the batch window's dialogs start\n"
      "  -showA2B 0|1          show the \"Show Analyser2\" button when 1\n"
      "  -e                    English interface, whatever the other choices say\n"
      "  --lang en|ja          interface language (remembered); default: the system locale's\n"
      "  -b FILE               load this batch script into the batch window after start-up\n"
      "  -x                    run the batch window's script after start-up\n"
      "  --quit-at-end         with -x: close when the script ends, or at once without a script\n"
      "  --time-limit SECONDS  with -x: close a run that has not ended after SECONDS\n"
      "  --reset-settings      forget the remembered window places, sizes and options\n"
      "  --threads N           threads of the per-pixel runs; default: the CPUs the process may\n"
      "                        use (affinity mask, cgroup CPU quota, SLURM_CPUS_PER_TASK)\n"
      "  --cpus                print the number of CPUs the process may use and exit\n"
      "  -h, --help            print this help and exit\n"
      "  --version             print the program's name and version and exit\n"
      "\n"
      "Exit status with -x: 0 every command completed and no error was reported; 1 an error\n"
      "was reported (\"Err: \" lines, also on standard error); 2 the script could not be read,\n"
      "or --time-limit has no valid value; 3 the time limit ran out.\n";

// After the limit, how long the GUI thread has to close the program before the watchdog ends
// the process.
constexpr qint64 watchdogGraceMs = 10'000;

// The argument after the last of the option, as given: "-1" is its value here, not an option.
QString optionText(int argc, char *argv[], const char *option)
{
    QString text;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], option) == 0)
            text = i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString();
    }
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    installDebugLog();
    ParamList &params = globalParams();
    params.addArguments(argc, argv);

    if (params.contains(QStringLiteral("-h")) || params.contains(QStringLiteral("--help"))) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (params.contains(QStringLiteral("--version"))) {
        std::fputs("Pellucidor " PELLUCIDOR_VERSION "\n", stdout);
        return 0;
    }
    CpuBudget::Inputs cpuInputs = CpuBudget::systemInputs();
    if (params.contains(QStringLiteral("--cpus"))) {
        std::printf("%d\n", CpuBudget::choose(cpuInputs).cpus);
        return 0;
    }
    // Before any pool starts a thread: every per-pixel run takes its threads from here.
    cpuInputs.threadsGiven = params.contains(QStringLiteral("--threads"));
    cpuInputs.threadsText = optionText(argc, argv, "--threads");
    const CpuBudget::Choice cpus = CpuBudget::choose(cpuInputs);
    for (const QString &line : cpus.lines)
        qDebug().noquote() << line;
    CpuBudget::apply(cpus.threads);
    double timeLimit = 0; // seconds; 0 for none
    if (params.contains(QStringLiteral("--time-limit"))) {
        const QString text = optionText(argc, argv, "--time-limit");
        if (!UnattendedRun::parseTimeLimit(text, timeLimit)) {
            qDebug().noquote() << QStringLiteral("Option --time-limit needs a number of seconds "
                                                 "above 0 and at most %1, not \"%2\"")
                                      .arg(QString::number(
                                          UnattendedRun::maxTimeLimitSeconds, 'g', 10))
                                      .arg(text);
            return UnattendedRun::ScriptUnreadable;
        }
    }
    const bool quitAtEnd = params.contains(QStringLiteral("--quit-at-end"));
    // Declared before the application so that it outlives the windows' shutdown too. Started
    // before anything that may take long (the configuration and its includes, the script, the
    // window): the time limit's own timer acts only once the event loop runs.
    std::unique_ptr<Watchdog> watchdog;
    auto startWatchdog = [&watchdog, timeLimit] {
        const qint64 ms = qint64(timeLimit * 1000) + watchdogGraceMs;
        watchdog = std::make_unique<Watchdog>(ms, UnattendedRun::TimedOut,
            QStringLiteral("Time limit of %1 s passed %2 s ago and the program has not closed; "
                           "ending it")
                .arg(QString::number(timeLimit, 'g', 10))
                .arg(watchdogGraceMs / 1000));
    };
    if (timeLimit > 0 && params.contains(QStringLiteral("-x")))
        startWatchdog();

    QApplication app(argc, argv);
    QTranslator translator;
    QTranslator qtTranslator; // Qt's own dialogs and standard buttons
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    qDebug().noquote() << QCoreApplication::applicationDirPath();

    const QString cfg = configFilePath(params, QCoreApplication::applicationDirPath());
    qDebug().noquote() << "cfg file" << cfg;
    params.readFile(cfg);
    settings().derive(params);

    // Interactive runs remember their windows; an unattended one neither reads nor writes
    // what the user's own sessions left.
    const bool unattended = params.contains(QStringLiteral("-x")) && quitAtEnd;
    std::unique_ptr<RememberedSettings> remembered;
    if (!unattended) {
        const QString path = RememberedSettings::defaultPath();
        if (params.contains(QStringLiteral("--reset-settings")))
            RememberedSettings::forget(path);
        remembered = std::make_unique<RememberedSettings>(path);
    } else if (params.contains(QStringLiteral("--reset-settings"))) {
        qDebug().noquote() << "Option --reset-settings acts only in interactive runs";
    }
    const LanguageChoice language
        = chooseLanguage(params, QLocale::system().uiLanguages().value(0, QLocale::system().name()),
            remembered ? remembered->language() : QString());
    if (!language.complaint.isEmpty())
        qDebug().noquote() << language.complaint; // the debug log is standard error
    if (remembered && !language.toRemember.isEmpty())
        remembered->setLanguage(language.toRemember);
    qDebug().noquote() << "Interface language:" << language.language;
    if (language.language == QLatin1String("ja")) {
        if (loadJapaneseTranslation(translator))
            QApplication::installTranslator(&translator);
        if (loadQtJapaneseTranslation(qtTranslator))
            QApplication::installTranslator(&qtTranslator);
    }
    const bool hasBatchFile = params.contains(QStringLiteral("-b"));
    const QString batchFile = params.value(QStringLiteral("-b"));
    const bool runScript = params.contains(QStringLiteral("-x"));
    if (!runScript && (quitAtEnd || timeLimit > 0)) {
        qDebug().noquote() << "Options --quit-at-end and --time-limit act only with -x";
        timeLimit = 0;
    } else if (timeLimit > 0 && !watchdog) {
        startWatchdog(); // "-x" came from the configuration
    }
    // Runs side by side must not share the file dialogs' history, nor leave theirs behind.
    if (runScript && quitAtEnd)
        keepAwayFromQtSettingsFiles();

    // An unattended run whose script cannot be read ends before any window is made, and
    // before the configuration's batch lines run.
    if (runScript && quitAtEnd && hasBatchFile) {
        QString text;
        if (!ScriptFile::read(batchFile, text))
            return UnattendedRun::ScriptUnreadable;
    }
    std::unique_ptr<UnattendedRun> run;
    if (runScript) {
        run = std::make_unique<UnattendedRun>();
        // Counted from here, not from when the script has been read into the window.
        if (timeLimit > 0)
            run->setTimeLimit(timeLimit);
    }

    Body body;
    if (run) {
        // Connected before the script is handed over, so that its first command is seen.
        connectUnattendedRun(body, *run);
        // Queued: the run can end inside the main window's own closing.
        QObject::connect(
            run.get(), &UnattendedRun::ended, &app,
            [&](int status) {
                if (quitAtEnd || status == UnattendedRun::TimedOut) {
                    QApplication::closeAllWindows();
                    // A window that refused to close must not keep an ended run alive; the
                    // exit status is the run's, not the event loop's.
                    QCoreApplication::quit();
                } else {
                    watchdog.reset(); // the program stays open for its user
                }
            },
            Qt::QueuedConnection);
    }
    QObject::connect(&body, &Body::finishing, &app, &QApplication::closeAllWindows);
    if (remembered) {
        body.windowKeeper()->setPlacing(true);
        body.windowKeeper()->remember(remembered.get());
    }
    body.show();
    if (hasBatchFile && !body.batchWindow()->setBatchFile(batchFile) && run && quitAtEnd)
        return UnattendedRun::ScriptUnreadable; // it went away since it was read above
    if (run) {
        body.batchWindow()->execBatchSlot();
        run->awaitScript(body.batchWindow()->dispatchedScripts());
    }
    const int loopStatus = app.exec();
    if (remembered) {
        body.windowKeeper()->record();
        remembered->save();
    }
    return run ? run->status() : loopStatus;
}
