// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/FourierEngine.h"

#include "spectrum/Spectrum.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

// Runs FFTW transforms of one length at a time. setSize makes a buffer pair and a plan for each
// direction; setSpectrum and setRealInput fill `in` and end in forward(), which refreshes the
// magnitudes, while backward() works on its own pair, so neither direction overwrites the other's
// result. A length of 0 stands for an engine without buffers, and the public transforms test it
// before they touch one.
FourierEngine::~FourierEngine()
{
    release();
}

void FourierEngine::release()
{
    forwardPlan.reset();
    backwardPlan.reset();
    in.reset();
    out.reset();
    in2.reset();
    out2.reset();
    mag = QVector<double>();
    n = 0;
}

void FourierEngine::setSize(int length)
{
    // A length that failed left n at 0, so asking for it again makes a new attempt.
    if (length == n)
        return;
    release();
    if (length <= 0)
        return;
    const auto allocate = [length]() {
        return Buffer(
            static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * size_t(length))));
    };
    in = allocate();
    out = allocate();
    in2 = allocate();
    out2 = allocate();
    if (!in || !out || !in2 || !out2) {
        qDebug().noquote()
            << QStringLiteral("no memory for a Fourier transform of length %1").arg(length);
        release();
        return;
    }
    // FFTW_ESTIMATE does not touch the buffers while planning, but they are zeroed anyway so
    // that a transform before any input reads defined values.
    std::memset(in.get(), 0, sizeof(fftw_complex) * size_t(length));
    std::memset(in2.get(), 0, sizeof(fftw_complex) * size_t(length));
    forwardPlan.reset(fftw_plan_dft_1d(length, in.get(), out.get(), FFTW_FORWARD, FFTW_ESTIMATE));
    backwardPlan.reset(
        fftw_plan_dft_1d(length, in2.get(), out2.get(), FFTW_BACKWARD, FFTW_ESTIMATE));
    if (!forwardPlan || !backwardPlan) {
        qDebug().noquote() << QStringLiteral("no Fourier transform plan for length %1").arg(length);
        release();
        return;
    }
    mag.fill(0.0, length);
    // Set last, because the transforms take n > 0 as proof that buffers and plans exist.
    n = length;
}

void FourierEngine::setSpectrum(const Spectrum &c)
{
    if (n <= 0)
        return;
    fftw_complex *data = in.get();
    const int m = std::min(n, c.size());
    const QPointF *p = c.points.constData();
    for (int i = 0; i < m; ++i) {
        data[i][0] = p[i].y();
        data[i][1] = 0.0;
    }
    for (int i = m; i < n; ++i) {
        data[i][0] = 0.0;
        data[i][1] = 0.0;
    }
    forward();
}

void FourierEngine::setRealInput(const double *values)
{
    if (n <= 0 || !values)
        return;
    fftw_complex *data = in.get();
    for (int i = 0; i < n; ++i) {
        data[i][0] = values[i];
        data[i][1] = 0.0;
    }
    forward();
}

void FourierEngine::forward()
{
    // The callers have checked n > 0, so the plan is not null here.
    fftw_execute(forwardPlan.get());
    const fftw_complex *result = out.get();
    double *m = mag.data();
    for (int i = 0; i < n; ++i)
        m[i] = std::sqrt(result[i][0] * result[i][0] + result[i][1] * result[i][1]);
}

void FourierEngine::backward(const fftw_complex *values)
{
    if (n <= 0 || !values)
        return;
    // The plan is bound to in2, so the n values have to be copied there first.
    std::memcpy(in2.get(), values, sizeof(fftw_complex) * size_t(n));
    fftw_execute(backwardPlan.get());
}
