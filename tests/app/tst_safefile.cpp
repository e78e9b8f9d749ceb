// SPDX-License-Identifier: GPL-3.0-or-later
// Files written all or nothing: the bytes of a good save, the earlier file kept when the disk is
// full, when the folder is missing or when the writer gives up, the reasons in the debug log, and
// a set of files replaced together.
#include "app/SafeFile.h"
#include "common/FileBytes.h"
#include "common/FullDisk.h"
#include "common/MessageCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

// Takes SafeFile through its life: open, write with write() or through a stream on device(), then
// commit() or commitAll() to put the new content in place of the old. A failure on the way, or a
// call of fail(), must leave the earlier file as it was. The tests compare the reason given, the
// exact list of log messages, the bytes on disk and the folder listing, where a leftover temporary
// file would show.
class TestSafeFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesEveryByte();
    void unusableNames_data();
    void unusableNames();
    void writerGivesUp();
    void fullDisk_data();
    void fullDisk();
    void setsReplacedTogether();
};

void TestSafeFile::writesEveryByte()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    QVERIFY(writeBytes(path, "earlier, and longer than what replaces it"));
    // Larger than any buffer on the way, written through a stream.
    SafeFile f(path);
    QVERIFY(f.open());
    QTextStream out(f.device());
    QByteArray expected;
    // Makes 108,890 bytes: 10 lines of 2 bytes, 90 of 3, 900 of 4, 9000 of 5 and 10,000 of 6.
    for (int i = 0; i < 20000; ++i) {
        out << i << '\n';
        expected += QByteArray::number(i) + '\n';
    }
    // The test does not flush the stream, which may still hold the last lines; commit() is handed
    // the stream so that they are saved too.
    QVERIFY(f.commit(out));
    QVERIFY(!f.failed());
    QCOMPARE(fileBytes(path), expected);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { "a.txt" });
}

void TestSafeFile::unusableNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no name") << ""
                             << "no file name";
    // %1 stands for the temporary folder, whose path is not known until the test body runs.
    QTest::newRow("missing folder") << "%1/none/a.txt"
                                    << "folder %1/none does not exist";
    QTest::newRow("a folder") << "%1/sub"
                              << "%1/sub is a folder";
}

void TestSafeFile::unusableNames()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    const QString path = name.contains("%1") ? name.arg(dir.path()) : name;
    MessageCapture log;
    QString why;
    QVERIFY(!SafeFile::writeWhole(path, "new", &why));
    // arg() prints a warning when it finds no marker to fill, and log is already capturing here,
    // so the marker is looked for first.
    const QString expected = reason.contains("%1") ? reason.arg(dir.path()) : reason;
    QCOMPARE(why, expected);
    // The caller's string gets the bare reason, while the log gets one sentence that also names
    // the path.
    QCOMPARE(
        log.messages(), QStringList { QString("Nothing saved as %1: %2").arg(path, expected) });
    // Folders are listed as well, since a save must not create the missing one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList { "sub" });
}

void TestSafeFile::writerGivesUp()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.png");
    QVERIFY(writeBytes(path, "earlier"));
    MessageCapture log;
    {
        // The block destroys f before the checks below, so anything its destructor logs or leaves
        // behind is counted.
        SafeFile f(path);
        QVERIFY(f.open());
        QVERIFY(f.write("half a picture"));
        f.fail("the encoder gave up");
        // A failed object stays failed: further writes and the commit are refused, and the reason
        // given to fail() stands.
        QVERIFY(!f.write("more"));
        QVERIFY(!f.commit());
        QCOMPARE(f.reason(), QString("the encoder gave up"));
    }
    // One message, although both the write and the commit were refused after fail().
    QCOMPARE(log.messages(),
        QStringList { QString("Nothing saved as %1: the encoder gave up").arg(path) });
    QCOMPARE(fileBytes(path), QByteArray("earlier"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { "a.png" });
}

void TestSafeFile::fullDisk_data()
{
    QTest::addColumn<int>("size");
    // Smaller than the file's own buffers: the whole file reaches the disk only with the last
    // flush, which QSaveFile's commit ignores when it fails.
    QTest::newRow("a few bytes") << 100;
    QTest::newRow("a megabyte") << (1 << 20);
}

void TestSafeFile::fullDisk()
{
    QFETCH(int, size);
    FullDisk disk;
    QString why;
    if (!disk.mount(&why))
        QSKIP(qPrintable(why));
    const QString path = disk.filePath("a.dat");
    // The earlier file has to be in place before fill() takes the remaining space.
    QVERIFY(disk.put("a.dat", "earlier"));
    QVERIFY(disk.fill());
    MessageCapture log;
    QVERIFY(!SafeFile::writeWhole(path, QByteArray(size, 'x'), &why));
    QCOMPARE(why, QString("No space left on device"));
    QCOMPARE(log.messages(),
        QStringList { QString("Nothing saved as %1: No space left on device").arg(path) });
    QCOMPARE(fileBytes(path), QByteArray("earlier"));
    QCOMPARE(disk.files(), QStringList { "a.dat" });
}

void TestSafeFile::setsReplacedTogether()
{
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath("a.dat"), "earlier a"));
    QVERIFY(writeBytes(dir.filePath("b.dat"), "earlier b"));
    MessageCapture log;
    SafeFile a(dir.filePath("a.dat"));
    SafeFile b(dir.filePath("b.dat"));
    QVERIFY(a.open() && a.write("new a"));
    QVERIFY(b.open() && b.write("new b"));
    // Both files are fully written by now. Only b fails, and it comes second in the list, so
    // commitAll() has to look at the whole list before it replaces anything.
    b.fail("the writer gave up");
    QString why;
    QVERIFY(!SafeFile::commitAll({ &a, &b }, &why));
    QCOMPARE(why, QString("the writer gave up"));
    // The file that failed is logged first with its own reason, then the one held back because of
    // it, whatever their order in the list.
    QCOMPARE(log.messages(),
        QStringList({ QString("Nothing saved as %1: the writer gave up").arg(b.path()),
            QString("Nothing saved as %1: %2 could not be saved with it")
                .arg(a.path(), b.path()) }));
    QCOMPARE(fileBytes(a.path()), QByteArray("earlier a"));
    QCOMPARE(fileBytes(b.path()), QByteArray("earlier b"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({ "a.dat", "b.dat" }));

    // The first two objects have ended in failure, so the good case takes new ones on the same
    // paths.
    SafeFile c(dir.filePath("a.dat"));
    SafeFile d(dir.filePath("b.dat"));
    QVERIFY(c.open() && c.write("new a") && d.open() && d.write("new b"));
    QVERIFY(SafeFile::commitAll({ &c, &d }));
    QCOMPARE(fileBytes(c.path()), QByteArray("new a"));
    QCOMPARE(fileBytes(d.path()), QByteArray("new b"));
}

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
