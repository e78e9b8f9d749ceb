// SPDX-License-Identifier: GPL-3.0-or-later
// The image processor in the main window, used as a user would: a drifted synthetic
// measurement aligned frame by frame onto its first frame, the shifts cleared again, and the
// searches that cannot run.
#include "acquisition/ErrPoints.h"
#include "acquisition/SelectDataFiles.h"
#include "alignment/ImgProc.h"
#include "app/ParamList.h"
#include "app/Settings.h"
#include "common/BodyScript.h"
#include "common/MessageCapture.h"
#include "gui/Body.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

class TestBodyAlignment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void searchesThatCannotRun();
    void alignsTheDriftedStack();
    void clearAllShifts();
    void everyRedrawSearchesAndApplies();

private:
    template<class T>
    T *control(const char *name) const
    {
        return body->imgProcWindow()->findChild<T *>(QLatin1String(name));
    }
    void click(const char *name) const { control<QPushButton>(name)->click(); }

    QTemporaryDir data;
    QString synth;
    QVector<QPoint> drift;
    std::unique_ptr<Body> body;
    static constexpr int frames = 24;
};

void TestBodyAlignment::initTestCase()
{
    synth = data.filePath("synth");
    QVERIFY(BodyScript::makeMeasurement(synth, 64, 64, frames, 3, { "--drift" }));
    QFile truth(synth + "/truth/drift.txt");
    QVERIFY(truth.open(QIODevice::ReadOnly | QIODevice::Text));
    while (!truth.atEnd()) {
        const QStringList v = QString::fromLatin1(truth.readLine()).simplified().split(' ');
        if (v.size() == 3 && !v.first().startsWith('#'))
            drift << QPoint(v.at(1).toInt(), v.at(2).toInt());
    }
    QCOMPARE(drift.size(), frames);
    // Bad pixels stay on the detector: corrected, as a user's configuration has them, they do
    // not hold every frame at shift 0.
    const ParamList saved = globalParams();
    globalParams().addEntry("ErrPoints", synth + "/errpoints.dat", QString(), QString());
    body = std::make_unique<Body>();
    globalParams() = saved;
    body->show();
    QVERIFY(
        BodyScript::run(*body, QString("load_I1_files_of_pattern new %1/I1/ *.tif").arg(synth)));
    QCOMPARE(body->i1Frames().size(), frames);
}

void TestBodyAlignment::cleanupTestCase()
{
    body.reset();
    mainErrPoints().setEnabled(false);
}

void TestBodyAlignment::searchesThatCannotRun()
{
    ImgProc lone;
    MessageCapture log;
    QVERIFY(!lone.autoShiftBinImg0());
    lone.findChild<QCheckBox *>("EdgeDetect")->setChecked(true);
    lone.setImage(body->i1Frames().first());
    QVERIFY(!lone.binaryImage().isEmpty());
    QVERIFY(!lone.autoShiftBinImg0());
    QCOMPARE(log.messages(), QStringList({ "no bin image", "no ref bin image" }));
    QCOMPARE(lone.findChild<QLineEdit *>("ShiftX")->text(), QString("0"));
    QCOMPARE(lone.findChild<QLineEdit *>("ShiftY")->text(), QString("0"));
    lone.setImage(nullptr);
}

void TestBodyAlignment::alignsTheDriftedStack()
{
    auto *panel = body->findChild<SelectDataFiles *>("SelectI1Files");
    QVERIFY(panel);
    body->findChild<QPushButton *>("ShowImgProc")->click();
    QVERIFY(body->imgProcWindow()->isVisible());
    panel->select(0);
    control<QSlider>("BinThVSlider")->setValue(200);
    control<QCheckBox>("EdgeDetect")->setChecked(true);
    control<QCheckBox>("BinaryImage")->setChecked(true);
    QVERIFY(!body->imgProcWindow()->binaryImage().isEmpty());
    click("SetRef");
    control<QCheckBox>("Compare")->setChecked(true);
    QCOMPARE(body->imgProcWindow()->lastScalarProduct(), 1.0);
    for (int f = 1; f < frames; ++f) {
        panel->select(f);
        // Each search starts from the shift found for the frame before, as a user goes.
        click("ShiftAuto");
        click("SetShift");
        const TiffData *frame = body->i1Frames().at(f);
        QCOMPARE(QPoint(frame->shiftX, frame->shiftY), -drift.at(f));
        QVERIFY(!body->imgProcWindow()->lastClimb().stoppedAtLimit);
    }
    // Six significant digits, cut to six characters.
    QCOMPARE(control<QLineEdit>("NormScolarP")->text(),
        QString::number(body->imgProcWindow()->lastScalarProduct(), 'g', 6).left(6));
}

void TestBodyAlignment::clearAllShifts()
{
    const TiffData *last = body->i1Frames().last();
    QVERIFY(last->shiftX != 0 || last->shiftY != 0);
    const double shifted = last->value(20, 20);
    click("ClearAllShifts");
    for (const TiffData *f : body->i1Frames())
        QCOMPARE(QPoint(f->shiftX, f->shiftY), QPoint());
    // The sample that showed at (20, 20) through the shift -drift is back where it is stored.
    QCOMPARE(last->value(20 + drift.last().x(), 20 + drift.last().y()), shifted);
}

void TestBodyAlignment::everyRedrawSearchesAndApplies()
{
    auto *panel = body->findChild<SelectDataFiles *>("SelectI1Files");
    control<QCheckBox>("ASetShift")->setChecked(true);
    control<QCheckBox>("AAutoShift")->setChecked(true);
    // Selecting a frame is all it takes.
    for (int f = 1; f < frames; ++f) {
        panel->select(f);
        const TiffData *frame = body->i1Frames().at(f);
        QCOMPARE(QPoint(frame->shiftX, frame->shiftY), -drift.at(f));
    }
    control<QCheckBox>("AAutoShift")->setChecked(false);
    control<QCheckBox>("ASetShift")->setChecked(false);
}

QTEST_MAIN(TestBodyAlignment)
#include "tst_bodyalignment.moc"
