// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum at the position on a synthetic measurement: the edge and jump of pure-compound
// pixels against the generator's truth, the spectra saved by a script, the profiles beside the
// image, the background spectrum and the Fourier diagnostic.
#include "acquisition/SelectDataFiles.h"
#include "analysis/Analyzer.h"
#include "analysis/LCFReference.h"
#include "batch/BatchCtrl.h"
#include "calibration/CalibCtrl.h"
#include "common/BodyScript.h"
#include "common/MessageCapture.h"
#include "gui/Body.h"
#include "gui/CrossSView.h"
#include "gui/ImgDispA.h"
#include "spectrum/SpectrumPane.h"
#include "spectrum/XafsFileSelect.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

namespace {

// One value of a truth map ("one line per image row, values separated by one blank").
double truthAt(const QString &path, int x, int y)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return qQNaN();
    const QList<QByteArray> rows = f.readAll().split('\n');
    if (y >= rows.size())
        return qQNaN();
    const QList<QByteArray> items = rows.at(y).split(' ');
    return x < items.size() ? items.at(x).toDouble() : qQNaN();
}

// The number after a prefix in the generator's README, e.g. the half-height energy of a
// compound: "half height first reached at 8978.90 eV" after the compound's line.
QString readme(const QString &dir)
{
    QFile f(dir + "/README");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestBodySpectrum : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void pureCompoundEdges_data();
    void pureCompoundEdges();
    void spectraSavedByAScript();
    void profilesFollowTheMouse();
    void positionOutsideTheImage();
    void boxesOfAnySize();
    void backgroundSpectrum();
    void badSpectrumFilesRefused_data();
    void badSpectrumFilesRefused();
    void fourierDiagnostic();
    void oneFrameStack();
    void zoomLastsAfterALoad();

private:
    void run(const QString &script) { QVERIFY(BodyScript::run(*body, script)); }
    QString label(const char *name) { return body->findChild<QLabel *>(name)->text(); }

    QTemporaryDir data;
    QString synth;
    QString text;
    std::unique_ptr<Body> body;
    static constexpr int width = 96;
    static constexpr int height = 64;
};

void TestBodySpectrum::initTestCase()
{
    synth = data.filePath("synth");
    QVERIFY(BodyScript::makeMeasurement(synth, width, height, 150));
    text = readme(synth);
    QVERIFY(!text.isEmpty());
    body = std::make_unique<Body>();
    body->show();
    QVERIFY(QTest::qWaitForWindowExposed(body.get()));
    run(QString("load_I1_files_of_pattern new %1/I1/ *.tif\n"
                "load_I0_files_of_pattern new %1/I0/ *.tif\n"
                "use_I0 1\n")
            .arg(synth));
    QCOMPARE(body->i1Frames().size(), 150);
    QVERIFY(body->spectrumWindow()->isVisible());
}

void TestBodySpectrum::cleanupTestCase()
{
    body.reset();
}

void TestBodySpectrum::pureCompoundEdges_data()
{
    QTest::addColumn<QString>("compound");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");

    // Pixels whose 5 x 5 box lies inside a pure region; the disc centres come from the README.
    const auto centre = [this](const QString &c) {
        const auto m
            = QRegularExpression("pure " + c + ": .* of \\(([0-9.]+), ([0-9.]+)\\)").match(text);
        return QPoint(int(m.captured(1).toDouble()), int(m.captured(2).toDouble()));
    };
    QTest::newRow("A") << "A" << 10 << 32;
    QTest::newRow("B") << "B" << centre("B").x() << centre("B").y();
    QTest::newRow("C") << "C" << centre("C").x() << centre("C").y();
}

void TestBodySpectrum::pureCompoundEdges()
{
    QFETCH(QString, compound);
    QFETCH(int, x);
    QFETCH(int, y);

    // The edge position is where the spectrum crosses the middle between the background
    // lines: the compound's half-height energy, moved by the pixel's shift.
    const auto m = QRegularExpression(
        "\n" + compound + " \\(.*\\n\\s*half height first reached at ([0-9.]+) eV")
                       .match(text);
    QVERIFY(m.hasMatch());
    const double edge = m.captured(1).toDouble() + truthAt(synth + "/truth/shift.txt", x, y);
    const double jump = truthAt(synth + "/truth/jump.txt", x, y);
    QVERIFY(truthAt(synth + QString("/truth/fraction_%1.txt").arg(compound), x, y) > 0.999);

    // Straight background lines fitted over the EXAFS wiggles give jumps that depend on where
    // the fits start; the suggested Cu K edge confines them to 20 eV either side of the edge.
    run(QString("Suggest_Elm 1\nset_band_w 2\nset_band_h 2\nmove_position %1 %2").arg(x).arg(y));
    run("Suggest_Elm 0");
    QCOMPARE(body->currentPosition(), QPoint(x, y));
    const XafsSpectrum &t = body->spectrumWindow()->target();
    QCOMPARE(t.size(), 150);
    QVERIFY2(std::abs(t.midx - edge) < 1.0,
        qPrintable(QString("edge %1, truth %2").arg(t.midx).arg(edge)));
    QVERIFY2(std::abs(t.dMut / jump - 1) < 0.05,
        qPrintable(QString("jump %1, truth %2").arg(t.dMut).arg(jump)));
    QCOMPARE(label("Position"), QString::asprintf("(% 4d, % 4d)", x, y));
    QCOMPARE(label("EShiftOnTbl"), QString(" 0.000"));
    // No standard yet: nothing to be shifted from, so nothing is shown.
    QCOMPARE(label("EShiftFromStd"), QString());
    QCOMPARE(body->spectrumWindow()->raw().size(), 150);
    // With a standard (the pixel's own spectrum), the distance of the two edges.
    body->spectrumWindow()->setStandard(t);
    body->showXafsSpectrum();
    QCOMPARE(label("EShiftFromStd"), QString(" 0.00"));
    body->spectrumWindow()->setStandard(XafsSpectrum());
}

void TestBodySpectrum::spectraSavedByAScript()
{
    const QString out = data.filePath("saved.txt");
    run(QString("set_band_w 2\nset_band_h 2\nmove_position 10 32\n"
                "spectrum_pane_normalize 0\nspectrum_pane_enerugy_correction 0\n"
                "save_spectra %1")
            .arg(out));
    QVERIFY(!body->spectrumWindow()->isNormalized());
    QVERIFY(!body->spectrumWindow()->isEnergyCorrected());
    run("spectrum_pane_normalize 1\nspectrum_pane_enerugy_correction 1");
    QVERIFY(body->spectrumWindow()->isNormalized());
    QVERIFY(body->spectrumWindow()->isEnergyCorrected());
    // A save that writes nothing is the script's error.
    run(QString("save_spectra %1/no/such/folder/s.dat").arg(data.path()));
    QVERIFY(body->batchWindow()
                ->findChild<QPlainTextEdit *>("BatchLogs")
                ->toPlainText()
                .contains(QString("Err: save_spectra %1/no/such/folder/s.dat : nothing saved\n")
                              .arg(data.path())));

    QFile f(data.filePath("saved-T.txt"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.first(), QByteArray("###Pellucidor::XafsSpectrum"));
    const XafsSpectrum &t = body->spectrumWindow()->target();
    QCOMPARE(lines.at(1), "# midx    : " + QByteArray::number(t.midx, 'g', 6));
    QList<QByteArray> rows;
    for (const QByteArray &l : lines) {
        if (!l.isEmpty() && !l.startsWith('#'))
            rows.append(l);
    }
    QCOMPARE(rows.size(), 150);
    for (int i : { 0, 75, 149 }) {
        const QList<QByteArray> items = rows.at(i).split('\t');
        QCOMPARE(items.size(), 5);
        QCOMPARE(items.at(0).toDouble(), body->i1Frames().at(i)->energy);
        QVERIFY(std::abs(items.at(2).toDouble() - t.yAt(i)) <= 1e-5 * std::abs(t.yAt(i)));
    }
}

void TestBodySpectrum::profilesFollowTheMouse()
{
    auto *h = body->findChild<CrossSView *>("HCross");
    auto *v = body->findChild<CrossSView *>("VCross");
    run("seek_image 100\nset_band_w 2\nset_band_h 2");
    body->findChild<SelectDataFiles *>("SelectI1Files")->select(100);
    auto *d = body->findChild<ImgDispA *>("dispA");
    for (const QPoint p : { QPoint(20, 10), QPoint(70, 40) }) {
        d->setRealMousePos(p.x() + 0.5, p.y() + 0.5);
        QCOMPARE(h->profile.size(), width);
        QCOMPARE(v->profile.size(), height);
        QCOMPARE(h->marker, p.x());
        QCOMPARE(v->marker, height - p.y());
        // The row profile's value at the position is the absorption of a 3 x 5 box there.
        const TiffData *frame = body->i1Frames().at(100);
        const double i0 = body->i0At(frame->energy, p.x(), p.y(), 1, 2);
        QCOMPARE(h->profile.yAt(p.x()), std::log(i0 / frame->boxSum(p.x(), p.y(), 1, 2)));
        QCOMPARE(v->profile.xAt(p.y()), double(height - p.y()));
    }
}

void TestBodySpectrum::positionOutsideTheImage()
{
    body->showXafsSpectrum(width, 3);
    QVERIFY(body->spectrumWindow()->target().isEmpty());
    QVERIFY(body->spectrumWindow()->raw().isEmpty());
    body->showXafsSpectrum(12.9, -0.5);
    QCOMPARE(body->currentPosition(), QPoint(12, 0));
    QCOMPARE(body->spectrumWindow()->target().size(), 150);
    QVERIFY(!body->spectrumWindow()->grab().isNull());
}

void TestBodySpectrum::boxesOfAnySize()
{
    // Half widths as large as the fields can hold: the whole image in every box.
    run("set_band_w 2147483647\nset_band_h -2147483648\nselect_region 0 0 30 30\n"
        "move_position 5 5");
    QCOMPARE(body->spectrumWindow()->target().size(), 150);
    QVERIFY(!body->findChild<ImgDispA *>("dispA")->grab().isNull());
    MessageCapture log;
    body->execFourierA();
    QCOMPARE(log.startingWith("Res ").size(), 150);
    run("set_band_w 2\nset_band_h 2");
}

void TestBodySpectrum::backgroundSpectrum()
{
    QVERIFY(!body->bgLoaded());
    body->bgChooser()->fileSelected(synth + "/refs/A_9809.dat");
    QVERIFY(body->bgLoaded());
    const XafsSpectrum &bg = body->bgWindow()->target();
    QVERIFY(bg.size() > 10);
    QVERIFY(bg.i0.size() > 10);
    // Normalised as the spectrum at the position, so that the default view has a curve.
    QVERIFY(body->bgWindow()->isNormalized());
    QCOMPARE(bg.normalized.size(), bg.size());
    QVERIFY(bg.dMut > 0.5);
    body->bgChooser()->clear();
    QVERIFY(!body->bgLoaded());
    body->bgChooser()->fileSelected(synth + "/no such file");
    QVERIFY(!body->bgLoaded());
}

enum class SpectrumRole { Reference, Standard, Background };
Q_DECLARE_METATYPE(SpectrumRole)

void TestBodySpectrum::badSpectrumFilesRefused_data()
{
    QTest::addColumn<SpectrumRole>("role");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("why");

    QByteArray words;
    for (int i = 0; i < 10; ++i)
        words += "no numbers here\n";
    const struct
    {
        const char *name;
        QByteArray content;
        const char *why;
    } files[] = {
        { "NaN point", "8970 0.1\n8975 0.1\n8980 nan\n8985 1\n8990 1\n8995 1\n",
            "point 3 (8980, nan) is not a finite number" },
        { "descending", "8995 1\n8990 1\n8985 1\n8980 0.1\n8975 0.1\n8970 0.1\n",
            "the energies do not increase: point 2 is at 8990 eV after 8995 eV" },
        { "words", words, "not a spectrum of numbers (line 1: \"no numbers here\")" },
        { "one point", "8980 0.5\n",
            "1 point, fewer than the 5 a normalisation with straight lines needs" },
        { "two points", "8970 0.1\n8990 1.1\n",
            "2 points, fewer than the 5 a normalisation with straight lines needs" },
    };
    const struct
    {
        const char *name;
        SpectrumRole role;
    } roles[] = { { "reference row", SpectrumRole::Reference },
        { "standard", SpectrumRole::Standard }, { "background", SpectrumRole::Background } };
    for (const auto &r : roles)
        for (const auto &f : files)
            QTest::addRow("%s, %s", r.name, f.name) << r.role << f.content << QString(f.why);
}

void TestBodySpectrum::badSpectrumFilesRefused()
{
    QFETCH(SpectrumRole, role);
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    const QString bad = data.filePath("bad.dat");
    {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    const QString good = synth + (role == SpectrumRole::Standard ? "/std.dat" : "/refs/A.dat");
    Analyzer *a = body->analyzerWindow();
    // The spectrum the role holds, which a refused file must leave as it is.
    auto held = [&]() -> XafsSpectrum {
        switch (role) {
        case SpectrumRole::Reference:
            return a->ref(3)->reference();
        case SpectrumRole::Standard:
            return *body->calibWindow()->standard();
        case SpectrumRole::Background:
            return body->bgWindow()->target();
        }
        return XafsSpectrum();
    };
    QString command;
    switch (role) {
    case SpectrumRole::Reference:
        run(QString("analyzer_set_LCF_std 3 1 0 %1 0").arg(good));
        command = QString("analyzer_set_LCF_std 3 0 5 %1 0").arg(bad);
        break;
    case SpectrumRole::Standard:
        run(QString("calib_load_std %1").arg(good));
        command = QString("calib_load_std %1").arg(bad);
        break;
    case SpectrumRole::Background:
        body->bgChooser()->fileSelected(good);
        QVERIFY(body->bgLoaded());
        break;
    }
    if (!command.isEmpty())
        QVERIFY2(
            BodyScript::errors(*body).isEmpty(), qPrintable(BodyScript::errors(*body).join('\n')));
    const XafsSpectrum before = held();
    QVERIFY(before.size() > 10);

    const QString refusal
        = QString("%1 not taken from %2: %3; %4")
              .arg(role == SpectrumRole::Reference     ? "Reference"
                      : role == SpectrumRole::Standard ? "Standard"
                                                       : "Background spectrum",
                  bad, why,
                  role == SpectrumRole::Reference      ? "the row keeps its earlier one"
                      : role == SpectrumRole::Standard ? "the earlier standard is kept"
                                                       : "the earlier one is kept");
    MessageCapture log;
    if (command.isEmpty())
        body->bgChooser()->fileSelected(bad);
    else
        run(command);
    QVERIFY2(log.messages().contains(refusal), qPrintable(log.messages().join('\n')));
    QCOMPARE(body->statusBar()->currentMessage(), refusal);
    if (!command.isEmpty())
        QCOMPARE(BodyScript::errors(*body),
            QStringList { QString("Err: %1 : %2").arg(command, refusal) });

    const XafsSpectrum after = held();
    QCOMPARE(after.points, before.points);
    QCOMPARE(after.doubleNormalizedPreBase.points, before.doubleNormalizedPreBase.points);
    QCOMPARE(after.midx, before.midx);
    switch (role) {
    case SpectrumRole::Reference:
        // The whole command is refused: "Use", dE and the path stay.
        QVERIFY(a->ref(3)->isUsed());
        QCOMPARE(a->ref(3)->deltaE(), 0.0);
        QCOMPARE(a->ref(3)->fileSelect()->selectedPath(), good);
        run("analyzer_set_LCF_std 3 0 0 " + good + " 0");
        break;
    case SpectrumRole::Standard:
        QCOMPARE(body->calibWindow()->stdFileName(), good);
        break;
    case SpectrumRole::Background:
        QVERIFY(body->bgLoaded());
        QCOMPARE(body->bgChooser()->selectedPath(), good);
        break;
    }
}

void TestBodySpectrum::fourierDiagnostic()
{
    run("set_band_w 2\nset_band_h 2\nselect_region 10 10 20 20");
    MessageCapture log;
    body->execFourierA();
    QCOMPARE(log.startingWith("2da FA 1:"), QStringList { "2da FA 1:" });
    const QStringList res = log.startingWith("Res ");
    QCOMPARE(res.size(), 150);
    // Index 0 is the sum of the raw box sums, which follows the first frame's box sum
    // closely from box to box.
    const QStringList first = res.first().split(' ');
    QCOMPARE(first.at(1), QString("0"));
    QVERIFY(first.at(5).toDouble() > 0.9);
}

void TestBodySpectrum::oneFrameStack()
{
    Body one;
    QVERIFY(BodyScript::run(one,
        QString("load_I1_files new %1/I1/sample_08829_0000.tif\n"
                "load_I0_files new %1/I0/i0_08829_0000.tif\nuse_I0 1\nmove_position 5 5")
            .arg(synth)));
    QCOMPARE(one.spectrumWindow()->target().size(), 1);
    QVERIFY(!one.spectrumWindow()->grab().isNull());
    MessageCapture log;
    one.execFourierA();
    QCOMPARE(log.startingWith("Res ").size(), 1);
}

void TestBodySpectrum::zoomLastsAfterALoad()
{
    // While a new I1 stack comes in, the energy axis follows the data.
    run(QString("load_I1_files_of_pattern new %1/I1/ *.tif").arg(synth));
    SpectrumPane *pane = body->spectrumWindow();
    QVERIFY(!pane->resetXOnNew);
    const double lo = pane->viewMin();
    const double hi = pane->viewMax();
    QCOMPARE(lo, body->i1Frames().first()->energy);
    QCOMPARE(hi, body->i1Frames().last()->energy);
    // The user zooms in; after the load the zoom survives moves over the image.
    pane->resize(600, 400);
    QWheelEvent wheel(QPointF(300, 200), pane->plotArea()->mapToGlobal(QPoint(300, 200)), QPoint(),
        QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane->plotArea(), &wheel);
    const double zoomedLo = pane->viewMin();
    const double zoomedHi = pane->viewMax();
    QVERIFY(zoomedHi - zoomedLo < hi - lo);
    run("move_position 20 20\nmove_position 40 30");
    QCOMPARE(pane->viewMin(), zoomedLo);
    QCOMPARE(pane->viewMax(), zoomedHi);
    // Adding files keeps the zoom; a new stack fits the axis to its data again.
    run(QString("cut_l_i1 140\nload_I1_files add %1/I1/%2\ncut_l_i1 0")
            .arg(synth, QFileInfo(body->i1Frames().first()->fileName).fileName()));
    QCOMPARE(pane->viewMin(), zoomedLo);
    run(QString("load_I1_files_of_pattern new %1/I1/ *.tif").arg(synth));
    QCOMPARE(pane->viewMin(), lo);
    QCOMPARE(pane->viewMax(), hi);
}

QTEST_MAIN(TestBodySpectrum)
#include "tst_bodyspectrum.moc"
