// SPDX-License-Identifier: GPL-3.0-or-later
// The same measurement run headless with one thread, two and the default (every CPU the process
// may use): the calibration and LCF maps it saves are the same files, byte for byte.
#include "app/CpuBudget.h"
#include "common/TimeScale.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int width = 96;
constexpr int height = 72;
constexpr int frames = 60;

// The saved files of a run below its folder, by relative path; the line of the shift map that
// holds the time of the save is left out.
QMap<QString, QByteArray> savedFiles(const QString &dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QByteArray content = f.readAll();
        if (path.endsWith(".emp")) {
            QList<QByteArray> lines = content.split('\n');
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                            [](const QByteArray &l) { return l.startsWith("Record Date"); }),
                lines.end());
            content = lines.join('\n');
        }
        files.insert(QDir(dir).relativeFilePath(path), content);
    }
    return files;
}

} // namespace

class TestThreadCounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameMaps_data();
    void sameMaps();

private:
    // Runs the script with the options in a fresh folder; returns the folder, empty on failure.
    QString runWith(const QStringList &options, QString *threadsLine);

    QTemporaryDir work;
    QString synth;
    QString script;
    QMap<QString, QByteArray> reference; // of the run with one thread
    int runs = 0;
};

void TestThreadCounts::initTestCase()
{
    synth = work.filePath("synth");
    QProcess p;
    p.start(PELLUCIDOR_SYNTH,
        { "--out", synth, "--width", QString::number(width), "--height", QString::number(height),
            "--frames", QString::number(frames), "--seed", "5" });
    QVERIFY(p.waitForFinished(120000) && p.exitCode() == 0);
    // The calibration's shift map, then the LCF run corrected by it, every map saved in full
    // (32-bit floats, one pixel per box) and as text.
    script = work.filePath("run.bat");
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QString("load_I1_files_of_pattern new %1/I1/ *.tif\n"
                    "load_I0_files_of_pattern new %1/I0/ *.tif\n"
                    "use_I0 1\nSuggest_Elm 1\nset_band_w 1\nset_band_h 1\n"
                    "select_region 0 0 %2 %3\n"
                    "calib_load_std %1/std.dat\ncalib_type 1\ncalib_exec_wait\n"
                    "calib_save_map shift.emp\n"
                    "analyzer_set_LCF_std 0 1 0 %1/refs/A.dat 0\n"
                    "analyzer_set_LCF_std 1 1 0 %1/refs/B.dat 0\n"
                    "analyzer_set_LCF_std 2 1 0 %1/refs/C.dat 0\n"
                    "analyzer_exec_LCF\n"
                    "select_disp_image 3\n"
                    "saveDataCfg_tiff_as_analyzed 1\nsaveDataCfg_tiff_float 1\n"
                    "saveDataCfg_text_as_ssv\nsaveDataCfg_text_as_xyz\n"
                    ":for t @T@ 0 1 1\nanalyzer_select_image_type @T@\n"
                    ":for r @R@ 0 2 1\nanalyzer_select_image @R@\n"
                    "saveDataCfg_save_as_tiff\nsave_data_as_tiff map-@T@-@R@.tif\n"
                    "saveDataCfg_save_as_text\nsave_data map-@T@-@R@.dat\n"
                    ":next r\n:next t\n"
                    "analyzer_select_image 7\nsaveDataCfg_save_as_tiff\n"
                    "save_data_as_tiff residual.tif\n")
                .arg(synth)
                .arg(width)
                .arg(height)
                .toUtf8());
}

QString TestThreadCounts::runWith(const QStringList &options, QString *threadsLine)
{
    const QString dir = work.filePath(QString("run%1").arg(++runs));
    QDir().mkpath(dir);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.start(PELLUCIDOR_EXECUTABLE,
        QStringList { "-c", "none.cfg", "-e", "-b", script, "-x", "--quit-at-end" } + options);
    if (!p.waitForFinished(300000 * testTimeScale())) {
        p.kill();
        return QString();
    }
    const QString log = QString::fromLocal8Bit(p.readAllStandardError());
    for (const QString &l : log.split('\n')) {
        if (l.contains(QLatin1String("Err: ")))
            qWarning("%s", qPrintable(l));
        const int at = l.indexOf(QLatin1String("Threads: "));
        if (at >= 0)
            *threadsLine = l.mid(at);
    }
    return p.exitCode() == 0 ? dir : QString();
}

void TestThreadCounts::sameMaps_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("threads"); // how the run's "Threads: " line begins

    const int all = CpuBudget::choose(CpuBudget::systemInputs()).threads;
    // The one-thread run comes first: the others are compared with it.
    QTest::newRow("1 thread") << QStringList { "--threads", "1" } << "Threads: 1 from --threads;";
    QTest::newRow("2 threads") << QStringList { "--threads", "2" } << "Threads: 2 from --threads;";
    QTest::newRow("every CPU") << QStringList {} << QString("Threads: %1 from ").arg(all);
}

void TestThreadCounts::sameMaps()
{
    QFETCH(QStringList, options);
    QFETCH(QString, threads);
    QString line;
    const QString dir = runWith(options, &line);
    QVERIFY2(!dir.isEmpty(), "the run failed");
    QVERIFY2(line.startsWith(threads), qPrintable(line));
    const QMap<QString, QByteArray> files = savedFiles(dir);
    // Six maps as TIFF and as text, the residual map and the shift map.
    QCOMPARE(files.size(), 14);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY2(it.value().size() > 100, qPrintable(it.key()));
    if (reference.isEmpty()) {
        reference = files;
        return;
    }
    QCOMPARE(files.keys(), reference.keys());
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY2(it.value() == reference.value(it.key()), qPrintable(it.key() + " differs"));
}

QTEST_GUILESS_MAIN(TestThreadCounts)
#include "tst_threadcounts.moc"
