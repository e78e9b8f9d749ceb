// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QVector>

#include <fftw3.h>

#include <memory>
#include <type_traits>

class Spectrum;

// A one-dimensional complex discrete Fourier transform of fixed length n around FFTW, for
// looking at the frequency content of a raw intensity curve. Forward and backward plans and
// their buffers are made once per length and reused while the length stays the same.
// Results are not scaled by n, as FFTW leaves them.
//
// Not thread-safe, and not only per engine: FFTW's planner has global state, so setSize (which
// makes the plans) must only be called from the GUI thread. Executing the plans of one engine
// from one thread at a time is fine.
class FourierEngine
{
public:
    FourierEngine() = default;
    ~FourierEngine();
    FourierEngine(const FourierEngine &) = delete;
    FourierEngine &operator=(const FourierEngine &) = delete;

    // Nothing when n is the current length; otherwise frees the buffers and plans and makes
    // new ones. n <= 0, or a length whose buffers cannot be allocated, leaves an engine with
    // no buffers (size 0), on which every transform does nothing.
    void setSize(int n);
    int size() const { return n; }

    // Forward transform of the curve's y values, padded with zeros or cut at the length;
    // fills the magnitudes.
    void setSpectrum(const Spectrum &c);
    // Forward transform of n real values; fills the magnitudes.
    void setRealInput(const double *values);
    // |out[i]| of the last forward transform, n values; empty without buffers.
    const QVector<double> &magnitudes() const { return mag; }
    // The complex result of the last forward transform, n values; null without buffers.
    const fftw_complex *forwardResult() const { return out.get(); }

    // Backward transform of n complex values; the result is in backwardResult().
    void backward(const fftw_complex *values);
    const fftw_complex *backwardResult() const { return out2.get(); }

private:
    struct FftwFree
    {
        void operator()(fftw_complex *p) const { fftw_free(p); }
    };
    struct PlanDestroy
    {
        void operator()(fftw_plan p) const { fftw_destroy_plan(p); }
    };
    using Buffer = std::unique_ptr<fftw_complex, FftwFree>;
    using Plan = std::unique_ptr<std::remove_pointer_t<fftw_plan>, PlanDestroy>;

    void release();
    void forward();

    int n = 0;
    Buffer in;
    Buffer out;
    Buffer in2;
    Buffer out2;
    // Plans are destroyed before the buffers they point into.
    Plan forwardPlan;
    Plan backwardPlan;
    QVector<double> mag;
};
