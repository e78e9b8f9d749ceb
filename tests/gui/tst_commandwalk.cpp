// SPDX-License-Identifier: GPL-3.0-or-later
// Every command of the command table, once, from one script on a synthetic measurement: each
// reports its completion (or, for "quit", ends the program), so that no script can wait for
// ever on any of them.
#include "batch/BatchCtrl.h"
#include "batch/ExCmdId.h"
#include "common/BodyScript.h"
#include "gui/Body.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

class TestCommandWalk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyCommandCompletes();
};

void TestCommandWalk::everyCommandCompletes()
{
    QTemporaryDir dir;
    const QString synth = dir.filePath("synth");
    QVERIFY(BodyScript::makeMeasurement(synth, 32, 24, 30));
    const QString out = dir.filePath("out");
    QVERIFY(QDir().mkpath(out));
    const QString i1File = QDir(synth + "/I1").entryInfoList({ "*.tif" }).value(0).filePath();
    const QString i0File = QDir(synth + "/I0").entryInfoList({ "*.tif" }).value(0).filePath();
    QVERIFY(!i1File.isEmpty() && !i0File.isEmpty());

    // Arguments that make each command do its work; a command not listed here gets none.
    const QString pattern = "(\\d|)\\d\\d\\d\\d_\\d\\d\\d\\d";
    const std::map<int, QString> args = {
        { LOAD_I1_FILES, "new " + i1File },
        { LOAD_I0_FILES, "new " + i0File },
        { LOAD_I1_FILES_OF_PATTERN, QString("new %1/I1/ *.tif").arg(synth) },
        { LOAD_I0_FILES_OF_PATTERN, QString("new %1/I0/ *.tif").arg(synth) },
        { SET_I1_ENERGY_PATTERN, pattern },
        { SET_I0_ENERGY_PATTERN, pattern },
        { ENG_BY_NAME_REG_EXP_I0, pattern },
        { ENG_BY_NAME_REG_EXP_I1, pattern },
        { ENG_BY_NAME_FACTOR_I0, "1" },
        { ENG_BY_NAME_FACTOR_I1, "1" },
        { ENG_CALC_BASE_I0, "8829" },
        { ENG_CALC_BASE_I1, "8829" },
        { ENG_CALC_DELTA_I0, "5" },
        { ENG_CALC_DELTA_I1, "5" },
        { ENG_CALC_END_I0, "8974" },
        { ENG_CALC_END_I1, "8974" },
        { ENG_CALC_NUM_I0, "30" },
        { ENG_CALC_NUM_I1, "30" },
        { SET_BAND_W, "2" },
        { SET_BAND_H, "2" },
        { SEEK_IMAGE, "3" },
        { SAVE_IMAGE, out + "/a.png" },
        { SAVE_IMAGE_W_NUM, out + "/a.png 1" },
        { SAVE_ALL_IMAGES, out + "/all.png" },
        { SAVE_DATA, out + "/m.dat" },
        { SAVE_DATA_AS_TIFF, out + "/m.tif" },
        { MOVE_POSITION, "10 10" },
        { SAVE_SPECTRA, out + "/s.dat" },
        { CBAR_SET_RANGE, "0 100" },
        { SELECT_REGION, "0 0 32 24" },
        { SPECTRUM_PANE_NORMALIZE, "1" },
        { ANALYZER_SET_LCF_STD, QString("0 1 0 %1/refs/A.dat 0").arg(synth) },
        { ANALYZER_SELECT_IMAGE, "0" },
        { ANALYZER_SET_RA_ENERGY, "8979" },
        { ANALYZER_SET_SCALE_MAX, "1" },
        { ANALYZER_TARGET_ELEMENTS, "Cu" },
        { ANALYZER_ELEMS_SELECT_TARGET, "Cu-K" },
        { ANALYZER_ELEMS_SELECT_SHOW, "Cu-K" },
        { ANALYZER_ELEMS_SET_DEVS, "20" },
        { ANALYZER_ELEMS_SET_CORR_TH, "0.9" },
        { ANALYZER_ELEMS_SET_USE, "Cu-K 1" },
        { ANALYZER_ELEMS_ROI, "Cu-K 9000 9020" },
        { ANALYZER_ELEMS_THDMUT, "Cu-K 0.1" },
        { ANALYZER_ELEMS_NO_NEG, "Cu-K 1" },
        { CALIB_LOAD_STD, synth + "/std.dat" },
        { CALIB_SET_EDGE_EV, "8979" },
        { CALIB_LOAD_MAP, synth + "/truth/shift.emp" },
        { CALIB_SAVE_MAP, out + "/shift.emp" },
        { CALIB_TYPE, "1" },
        { SAVEDATACFG_TIFF_SCALE_MIN, "0" },
        { SAVEDATACFG_TIFF_SCALE_MAX, "1" },
        { SAVEDATACFG_TIFF_FLOAT, "0" },
        { USE_I0, "1" },
        { SUGGEST_ELM, "1" },
        { SUGGESTING_ELM, "Cu" },
        { SUGGESTING_EDGE_EV, "8979" },
        { CBAR_SET_LEVELS, "0 60000" },
        { SAVE_EACH_SPECTRUM, out + "/each.dat" },
        { SELECT_SAVE_EACH_KIND, "0" },
    };
    // The loads first, so that the other commands have stacks to work on; the clearing of the
    // stacks and "quit" last.
    QList<int> order
        = { LOAD_I1_FILES, LOAD_I0_FILES, LOAD_I1_FILES_OF_PATTERN, LOAD_I0_FILES_OF_PATTERN };
    const QList<int> last = { CLEAR_I1_FILES, CLEAR_I0_FILES, QUIT };
    for (int id = 0; id < exCmdIdEnd; ++id) {
        if (id != NOT_EX_CMD && !ExCmdTable::wordOf(EX_CMD_ID(id)).isEmpty() && !order.contains(id)
            && !last.contains(id))
            order.append(id);
    }
    order += last;

    QString script;
    int commands = 0;
    for (int id : order) {
        const QString word = ExCmdTable::wordOf(EX_CMD_ID(id));
        const auto a = args.find(id);
        script += word + (a == args.end() ? QString() : " " + a->second) + "\n";
        if (id == QUIT)
            script.insert(script.size() - word.size() - 1, ":echo before-quit\n");
        else
            ++commands;
    }
    // Every identifier 0 ... 125 is in it, and every one added since.
    for (int id = 0; id < NOT_EX_CMD; ++id)
        QVERIFY2(order.contains(id), qPrintable(QString::number(id)));

    Body body;
    body.show();
    QSignalSpy completions(&body, &Body::finishBatchExec);
    QSignalSpy finishing(&body, &Body::finishing);
    body.batchWindow()->findChild<QPlainTextEdit *>("BatchCmds")->setPlainText(script);
    body.batchWindow()->execBatchSlot();
    QVERIFY2(finishing.wait(180000) || finishing.count() == 1,
        qPrintable(body.batchWindow()->findChild<QPlainTextEdit *>("BatchLogs")->toPlainText()));
    QVERIFY(body.batchWindow()
                ->findChild<QPlainTextEdit *>("BatchLogs")
                ->toPlainText()
                .contains("before-quit"));
    // One completion per command before "quit" (the loads of a pattern report the load's
    // identifier); none is missing and none is reported twice.
    QCOMPARE(completions.count(), commands);
}

QTEST_MAIN(TestCommandWalk)
#include "tst_commandwalk.moc"
