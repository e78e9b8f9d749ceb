// SPDX-License-Identifier: GPL-3.0-or-later
// The dense LU solver with partial pivoting, and the straight-line background fit that rests
// on it, against a certified reference.
#include "spectrum/DenseSolver.h"
#include "spectrum/Spectrum.h"
#include "spectrum/VictLine.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using Vector = QVector<double>;
using Permutation = QVector<int>;

class TestSolver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void solve_data();
    void solve();
    void factorsRebuildTheMatrix();
    void zeroDiagonalSkipsTheStep();
    void largerSystemsUseTheHeap();
    void norrisStraightLine();
};

void TestSolver::solve_data()
{
    QTest::addColumn<Vector>("matrix"); // row-major
    QTest::addColumn<Vector>("rhs");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<Permutation>("perm");
    QTest::addColumn<Vector>("solution");

    // b = 2, 2a + 3b = 8: solved after taking the second row as the first pivot row.
    QTest::newRow("zero first pivot") << Vector { 0, 1, 2, 3 } << Vector { 2, 8 } << true
                                      << Permutation { 1, 0 } << Vector { 1, 2 };
    QTest::newRow("first of equal pivots") << Vector { 1, 2, -1, 3 } << Vector { 5, 5 } << true
                                           << Permutation { 0, 1 } << Vector { 1, 2 };
    QTest::newRow("largest pivot in each column")
        << Vector { 1, 1, 1, 4, 2, 1, 2, 8, 3 } << Vector { 6, 11, 27 } << true
        << Permutation { 1, 2, 0 } << Vector { 1, 2, 3 };
    QTest::newRow("all zero") << Vector { 0, 0, 0, 0 } << Vector { 0, 0 } << false
                              << Permutation { 0, 1 } << Vector { 0, 0 };
    // Proportional rows: the second pivot is exactly 0, its unknown stays 0 and the other
    // is solved as if it were alone.
    QTest::newRow("singular") << Vector { 1, 2, 2, 4 } << Vector { 3, 6 } << false
                              << Permutation { 1, 0 } << Vector { 3, 0 };
    QTest::newRow("one unknown") << Vector { 4 } << Vector { 2 } << true << Permutation { 0 }
                                 << Vector { 0.5 };
    QTest::newRow("empty system") << Vector {} << Vector {} << true << Permutation {} << Vector {};
}

void TestSolver::solve()
{
    QFETCH(Vector, matrix);
    QFETCH(Vector, rhs);
    QFETCH(bool, ok);
    QFETCH(Permutation, perm);
    QFETCH(Vector, solution);
    const int n = rhs.size();

    Vector l(n * n, -7);
    Vector u(n * n, -7);
    Permutation p(n, -1);
    Vector y(n);
    Vector x(n);
    bool allOk = luDecompose(n, matrix.constData(), l.data(), u.data(), p.data());
    QCOMPARE(p, perm);
    allOk = forwardSubstitute(n, l.constData(), rhs.constData(), p.constData(), y.data()) && allOk;
    allOk = backSubstitute(n, u.constData(), y.constData(), p.constData(), x.data()) && allOk;
    QCOMPARE(allOk, ok);
    for (int i = 0; i < n; ++i)
        QCOMPARE(x[p[i]], solution[i]);

    Vector s(n, -7);
    QCOMPARE(solveDense(n, matrix.constData(), rhs.constData(), s.data()), ok);
    for (int i = 0; i < n; ++i)
        QCOMPARE(s[i], x[p[i]]);
}

void TestSolver::factorsRebuildTheMatrix()
{
    const int n = 4;
    const double a[n * n] = { 2, -1, 0, 3, 4, 1, -2, 0, -6, 2, 5, 1, 1, 7, -3, 2 };
    double l[n * n];
    double u[n * n];
    int p[n];
    QVERIFY(luDecompose(n, a, l, u, p));
    for (int k = 0; k < n; ++k) {
        for (int c = 0; c < n; ++c) {
            if (c < k)
                QCOMPARE(u[p[k] * n + c], 0.0);
            if (c > k)
                QCOMPARE(l[p[k] * n + c], 0.0);
        }
        QCOMPARE(l[p[k] * n + k], 1.0);
        // Partial pivoting keeps every multiplier within [-1, 1].
        for (int c = 0; c < k; ++c)
            QVERIFY(std::fabs(l[p[k] * n + c]) <= 1);
    }
    // Row p[i] of the matrix is row p[i] of L times U taken in pivot order.
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < n; ++c) {
            double sum = 0;
            for (int k = 0; k < n; ++k)
                sum += l[p[i] * n + k] * u[p[k] * n + c];
            QVERIFY2(std::fabs(sum - a[p[i] * n + c]) < 1e-12,
                qPrintable(QString("row %1 column %2").arg(p[i]).arg(c)));
        }
    }
}

void TestSolver::zeroDiagonalSkipsTheStep()
{
    const int perm[2] = { 0, 1 };
    // A zero on the diagonal of L leaves its entry and the entries below it untouched.
    const double l[4] = { 0, 0, 5, 1 };
    const double b[2] = { 2, 3 };
    double y[2];
    QVERIFY(!forwardSubstitute(2, l, b, perm, y));
    QCOMPARE(y[0], 2.0);
    QCOMPARE(y[1], 3.0);

    // The last unknown is solved and eliminated before the zero at position 0 fails.
    const double u[4] = { 0, 1, 0, 2 };
    const double z[2] = { 3, 4 };
    double x[2];
    QVERIFY(!backSubstitute(2, u, z, perm, x));
    QCOMPARE(x[1], 2.0);
    QCOMPARE(x[0], 1.0);
}

void TestSolver::largerSystemsUseTheHeap()
{
    const int n = 12;
    std::vector<double> a(n * n);
    std::vector<double> b(n, 0.0);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c)
            a[r * n + c] = r == c ? n + 1.0 : 1.0 / (1 + r + 2 * c);
        for (int c = 0; c < n; ++c)
            b[r] += a[r * n + c] * (c + 1);
    }
    std::vector<double> s(n);
    QVERIFY(solveDense(n, a.data(), b.data(), s.data()));
    for (int i = 0; i < n; ++i)
        QVERIFY2(std::fabs(s[i] - (i + 1)) < 1e-12, qPrintable(QString::number(i)));
    QVERIFY(!solveDense(-1, a.data(), b.data(), s.data()));
}

// NIST StRD linear regression data set "Norris" (36 observations, lower difficulty) with
// its certified values. The background fit walks ascending energies, so the pairs are
// sorted by x first; the sums then add up in another order, which the tolerances allow.
void TestSolver::norrisStraightLine()
{
    static const double yx[36][2] = {
        { 0.1, 0.2 },
        { 338.8, 337.4 },
        { 118.1, 118.2 },
        { 888.0, 884.6 },
        { 9.2, 10.1 },
        { 228.1, 226.5 },
        { 668.5, 666.3 },
        { 998.5, 996.3 },
        { 449.1, 448.6 },
        { 778.9, 777.0 },
        { 559.2, 558.2 },
        { 0.3, 0.4 },
        { 0.1, 0.6 },
        { 778.1, 775.5 },
        { 668.8, 666.9 },
        { 339.3, 338.0 },
        { 448.9, 447.5 },
        { 10.8, 11.6 },
        { 557.7, 556.0 },
        { 228.3, 228.1 },
        { 998.0, 995.8 },
        { 888.8, 887.6 },
        { 119.6, 120.2 },
        { 0.3, 0.3 },
        { 0.6, 0.3 },
        { 557.6, 556.8 },
        { 339.3, 339.1 },
        { 888.0, 887.2 },
        { 998.5, 999.0 },
        { 778.9, 779.0 },
        { 10.2, 11.1 },
        { 117.6, 118.3 },
        { 228.9, 229.2 },
        { 668.4, 669.1 },
        { 449.2, 448.9 },
        { 0.2, 0.5 },
    };
    const double certifiedSlope = 1.00211681802045;
    const double certifiedIntercept = -0.262323073774029;
    const double certifiedResidualSd = 0.884796396144373;

    std::vector<std::pair<double, double>> xy;
    for (const auto &p : yx)
        xy.emplace_back(p[1], p[0]);
    std::stable_sort(
        xy.begin(), xy.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Spectrum s;
    for (const auto &p : xy)
        s.append(p.first, p.second);

    VictLine line;
    QVERIFY(line.fit(s, 0, 1000, true));
    QCOMPARE(line.fitOk, 1);
    QCOMPARE(line.nUsed, 36);
    QVERIFY2(std::fabs(line.slope / certifiedSlope - 1) < 1e-10,
        qPrintable(QString::number(line.slope, 'g', 17)));
    QVERIFY2(std::fabs(line.a0 / certifiedIntercept - 1) < 1e-8,
        qPrintable(QString::number(line.a0, 'g', 17)));
    // rms divides by the number of points, the certified scatter by the degrees of freedom.
    QVERIFY(std::fabs(line.rms / (certifiedResidualSd * std::sqrt(34.0 / 36)) - 1) < 1e-10);
}

QTEST_APPLESS_MAIN(TestSolver)
#include "tst_solver.moc"
