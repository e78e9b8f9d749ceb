// SPDX-License-Identifier: GPL-3.0-or-later
// The bad-pixel list: definition files, the switch and lookups.
#include "acquisition/ErrPoints.h"
#include "common/MessageCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#include <sys/stat.h>

using Points = QVector<QPoint>;

// Every test function makes its own ErrPoints, so no list state passes from one test to the next.
// What the tests share is the temporary directory, where each file a row needs is made before that
// row reads it.
class TestErrPoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void unreadableFile();
    void refusedFile_data();
    void refusedFile();
    void readSwitchesOff();
    void contains();
    void negativePositions_data();
    void negativePositions();

private:
    QString writeFile(const QByteArray &content);

    // Removed with its contents when the test object goes. As a member it already exists when the
    // _data functions build their paths.
    QTemporaryDir tmp;
};

// Each call overwrites the same errp.dat, so a returned path stands for the latest content only.
// The file is closed when f goes out of scope, which puts the bytes on disk before the caller
// reads them. A failed open gives a null string.
QString TestErrPoints::writeFile(const QByteArray &content)
{
    const QString path = tmp.filePath(QStringLiteral("errp.dat"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(content);
    return path;
}

void TestErrPoints::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Points>("points");

    // The size line yields no point, "# hot" is cut off, and the lone 12 has no y and is dropped,
    // which leaves two points.
    QTest::newRow("size line, pairs, comment, lone number") << QByteArray(
        "# Size 512\t512\n10 20\n11 20 # hot\n12\n") << Points { { 10, 20 }, { 11, 20 } };
    // Two items after "Size" clear what was collected so far: (1, 2) and (3, 4) go, (5, 6) stays.
    QTest::newRow("size line in the middle starts afresh")
        << QByteArray("1 2\n3 4\n# Size 64 64\n5 6\n") << Points { { 5, 6 } };
    QTest::newRow("size line with one item is a comment")
        << QByteArray("1 2\n# Size 64\n3 4\n") << Points { { 1, 2 }, { 3, 4 } };
    QTest::newRow("further items ignored, blanks simplified")
        << QByteArray("  7 \t 8   9  200\n") << Points { { 7, 8 } };
    // "4.5" is not cut to 4: an item that is no whole number counts as 0, and the pair is still
    // listed.
    QTest::newRow("no number is 0, decimals too")
        << QByteArray("a 5\n3 4.5\n") << Points { { 0, 5 }, { 3, 0 } };
    QTest::newRow("quoted items") << QByteArray("\"3\" \"4\"\n") << Points { { 3, 4 } };
    // Inside quotes # is an ordinary character, so the line keeps two items; the first is no
    // number and gives x = 0.
    QTest::newRow("quote hides the comment sign") << QByteArray("'#' 9\n") << Points { { 0, 9 } };
    // The third column, here 75001, falls under the further items that are ignored.
    QTest::newRow("dark check output with sums")
        << QByteArray("# Size 4\t3\n1\t2\t75001\n") << Points { { 1, 2 } };
    QTest::newRow("CRLF lines") << QByteArray("1 2\r\n3 4\r\n") << Points { { 1, 2 }, { 3, 4 } };
    QTest::newRow("empty file") << QByteArray() << Points {};
}

void TestErrPoints::read()
{
    QFETCH(QByteArray, content);
    QFETCH(Points, points);
    const QString path = writeFile(content);
    ErrPoints list;
    QVERIFY(list.read(path));
    QCOMPARE(list.points(), points);
    // The list keeps the canonical path, which differs from the one passed in when the temporary
    // directory is reached through a symbolic link.
    QCOMPARE(list.fileName(), QFileInfo(path).canonicalFilePath());
    QVERIFY(!list.enabled());
}

void TestErrPoints::unreadableFile()
{
    ErrPoints list;
    QVERIFY(list.read(writeFile("1 2\n")));
    // The list is filled and switched on first, so that the checks after the failed read show a
    // real reset and not just the initial state.
    list.setEnabled(true);

    const QString missing = tmp.filePath(QStringLiteral("missing.dat"));
    MessageCapture capture;
    QVERIFY(!list.read(missing));
    QCOMPARE(capture.messages(), QStringList { QStringLiteral("Can't Open ") + missing });
    QVERIFY(list.points().isEmpty());
    // (1, 2) was listed before the failure, so the lookup must be emptied along with the points.
    QVERIFY(!list.contains(1, 2));
    QVERIFY(list.fileName().isEmpty());
    QVERIFY(!list.enabled());
}

void TestErrPoints::refusedFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");

    // The limit is spelled out in the text, 64 * 1024 * 1024 = 67108864, so changing
    // ErrPoints::maxFileBytes means changing this message too.
    const QString refused = QStringLiteral(
        "Error-point file is not a regular file or is larger than 67108864 bytes, not read : ");
    // Opening a pipe would wait for a writer; reading a device would never end.
    const QString fifo = tmp.filePath(QStringLiteral("fifo.dat"));
    // Only the path is set up here; refusedFile() creates the pipe, where a failing mkfifo fails
    // the row.
    QTest::newRow("pipe") << fifo << refused + fifo;
    if (QFileInfo::exists(QStringLiteral("/dev/zero")))
        QTest::newRow("device") << QStringLiteral("/dev/zero") << refused + "/dev/zero";
    const QString folder = tmp.filePath(QStringLiteral("folder.dat"));
    QDir().mkpath(folder);
    QTest::newRow("folder") << folder << refused + folder;

    // Sparse where the file system allows it: the size counts, not the content.
    const QString huge = tmp.filePath(QStringLiteral("huge.dat"));
    {
        QFile file(huge);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("1 2\n");
            // One byte above the limit. The valid pair at the start would show up as a point if
            // the file were read after all.
            file.resize(ErrPoints::maxFileBytes + 1);
        }
    }
    QTest::newRow("huge") << huge << refused + huge;

    const QString longLine = tmp.filePath(QStringLiteral("long.dat"));
    {
        // The second line is four characters over the limit because of "3 4 " in front of the
        // fives. The good lines around it must not be kept either: one over-long line refuses the
        // whole file.
        QFile file(longLine);
        if (file.open(QIODevice::WriteOnly))
            file.write("1 2\n3 4 " + QByteArray(ErrPoints::maxLineChars, '5') + "\n6 7\n");
    }
    QTest::newRow("over-long line")
        << longLine
        << QStringLiteral("Error-point file has a line longer than 65536 characters, not read : ")
            + longLine;
}

void TestErrPoints::refusedFile()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    // mkfifo fails on an existing path, so the pipe is made only once.
    if (path.endsWith(QLatin1String("fifo.dat")) && !QFileInfo::exists(path))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    ErrPoints list;
    QVERIFY(list.read(writeFile("1 2\n")));
    list.setEnabled(true);
    MessageCapture capture;
    QVERIFY(!list.read(path));
    QCOMPARE(capture.messages(), QStringList { message });
    QVERIFY(list.points().isEmpty());
    QVERIFY(!list.contains(1, 2));
    QVERIFY(list.fileName().isEmpty());
    QVERIFY(!list.enabled());
}

// A successful read switches the list off as well, so a caller has to enable it after reading, not
// before.
void TestErrPoints::readSwitchesOff()
{
    ErrPoints list;
    list.setEnabled(true);
    QVERIFY(list.read(writeFile("1 2\n")));
    QVERIFY(!list.enabled());
}

void TestErrPoints::contains()
{
    ErrPoints list;
    list.setPoints({ { 3, 4 }, { -1, 7 }, { 3, 4 } });
    QVERIFY(list.contains(3, 4));
    QVERIFY(list.contains(-1, 7));
    QVERIFY(!list.contains(4, 3));
    QVERIFY(!list.contains(7, -1));
    // Duplicates stay in points(): (3, 4) was given twice and counts twice, while the lookup only
    // tells whether it is there.
    QCOMPARE(list.points().size(), 3);
    // Repeated calls must return the same object, since its users share one list.
    QVERIFY(&mainErrPoints() == &mainErrPoints());
}

void TestErrPoints::negativePositions_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("listed");

    constexpr int lowest = std::numeric_limits<int>::min();
    constexpr int highest = std::numeric_limits<int>::max();
    // Listed: (-1, 7), (3, -4), (0, -1), (lowest, highest), (-2, -3).
    QTest::newRow("negative x") << QPoint(-1, 7) << true;
    QTest::newRow("negative y") << QPoint(3, -4) << true;
    QTest::newRow("both negative") << QPoint(-2, -3) << true;
    QTest::newRow("extremes") << QPoint(lowest, highest) << true;
    // Only (lowest, highest) is listed, so a lookup that mixed up the two halves would fail here.
    QTest::newRow("extremes swapped") << QPoint(highest, lowest) << false;
    // A sign-extended y would fill the bits of x: (0, -1) and (-1, -1) must stay apart.
    QTest::newRow("-1 beside a listed (0, -1)") << QPoint(-1, -1) << false;
    QTest::newRow("(0, -1) itself") << QPoint(0, -1) << true;
    QTest::newRow("mirror of (-1, 7)") << QPoint(7, -1) << false;
    QTest::newRow("sign of x flipped") << QPoint(1, 7) << false;
    QTest::newRow("sign of y flipped") << QPoint(3, 4) << false;
}

void TestErrPoints::negativePositions()
{
    QFETCH(QPoint, at);
    QFETCH(bool, listed);
    constexpr int lowest = std::numeric_limits<int>::min();
    constexpr int highest = std::numeric_limits<int>::max();
    ErrPoints list;
    // The listed column of the data rows is worked out from these five points; change both
    // together.
    list.setPoints({ { -1, 7 }, { 3, -4 }, { 0, -1 }, { lowest, highest }, { -2, -3 } });
    QCOMPARE(list.contains(at.x(), at.y()), listed);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestErrPoints)
#include "tst_errpoints.moc"
