// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every program of the ThreadSanitizer build (PELLUCIDOR_SANITIZE=thread) only.
//
// Debian's Qt is not built with ThreadSanitizer: the mutexes and atomics with which it hands a
// queued signal's arguments to another thread's event loop, ends a QThread, or ends a
// QtConcurrent run are invisible to it, and every value that crosses a thread that way is
// reported as a data race although Qt orders it. Rather than suppress those reports (which
// would have to name our own functions, and so would hide real races too), this file tells
// ThreadSanitizer about the ordering that Qt guarantees, at the points where our code calls
// into Qt (calls from our code into Qt go through the dynamic linker, so a definition here
// comes first and forwards to Qt's):
//   - a signal emitted by our code (QMetaObject::activate) releases, and every event that any
//     thread's event loop delivers acquires: what the sender wrote before emitting is seen by
//     the receiving slot;
//   - a queued signal copies its arguments into the event with the constructor their type
//     registered (QMetaType::registerNormalizedType, called from qRegisterMetaType in our
//     code), and Qt posts the event right after: the receiver may take it before the
//     emission returns and releases. Each registered constructor is therefore wrapped so
//     that it releases once its copy is made, before the event is posted;
//   - a method invoked by name (QMetaObject::invokeMethod, as the tests do) releases the same
//     way; queued, it only copies its arguments into the event, and those copies are not
//     recorded (the receiver reads them after the event is taken from Qt's queue);
//   - QThread::wait acquires, so what a thread's event handlers did is seen once it is joined;
//   - handing a QtConcurrent run to the thread pool (QThreadPool::start, tryStart) releases,
//     and a worker acquires and releases each time it looks for more work
//     (ThreadEngineBase::isCanceled, which it calls before and after every block of items,
//     so before it first calls our mapped function and after it last did); the last
//     worker to end acquires and releases when it reports the run finished
//     (QFutureInterfaceBase::reportFinished, before it deletes the run's engine), and whoever
//     waits for the run (QFutureInterfaceBase::waitForFinished, as blockingMap does;
//     ThreadEngineBase::startBlocking) acquires when the wait returns;
//   - a single task started with QtConcurrent::run (RunFunctionTask::run, inline in our code)
//     asks QFutureInterfaceBase::isCanceled before it reads the task it was handed and calls
//     our function: that call acquires, so the pool thread, which may have been idle in the
//     pool since an earlier task, sees the task as its starter wrote it before
//     QThreadPool::start released; the task's end is reportFinished, its waiter's
//     waitForFinished, as above.
// All of them use one synchronisation object: coarser than Qt's own ordering, so a race whose
// two sides are separated by some unrelated signal can go unseen, but no ordering is invented
// that Qt does not give at least as strongly for the cases above.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QFutureInterfaceBase>
#include <QMetaObject>
#include <QMetaType>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/qtconcurrentthreadengine.h>
#include <QtGlobal>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

extern "C" {
// In the ThreadSanitizer runtime, though not declared in GCC 12's tsan_interface.h.
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
}

namespace {

char qtOrdering; // only its address is used

template<typename Fn>
Fn realFunction(const char *mangledName)
{
    void *f = dlsym(RTLD_NEXT, mangledName);
    if (!f) {
        std::fprintf(stderr, "TsanQtSync: %s not found\n", mangledName);
        std::abort();
    }
    return reinterpret_cast<Fn>(f);
}

bool acquireOnEvent(void **)
{
    __tsan_acquire(&qtOrdering);
    return false; // not handled here: delivered as usual
}

// The registered copy constructors, each behind a wrapper of its own (a function pointer holds
// no state): wrapper k calls constructors[k] and then releases. Types beyond the table are
// registered unwrapped.
constexpr int wrappedTypes = 512;
std::array<std::atomic<QMetaType::Constructor>, wrappedTypes> constructors {};
int constructorsUsed = 0; // under constructorsLock
std::mutex constructorsLock;

template<int K>
void *constructThenRelease(void *where, const void *copy)
{
    void *made = constructors[K].load(std::memory_order_acquire)(where, copy);
    __tsan_release(&qtOrdering);
    return made;
}

template<int... K>
constexpr std::array<QMetaType::Constructor, sizeof...(K)> makeWrappers(
    std::integer_sequence<int, K...>)
{
    return { &constructThenRelease<K>... };
}

const std::array<QMetaType::Constructor, wrappedTypes> wrappers
    = makeWrappers(std::make_integer_sequence<int, wrappedTypes>());

// The same type is registered again and again (every qRegisterMetaType call): it keeps its
// wrapper.
QMetaType::Constructor wrapperOf(QMetaType::Constructor constructor)
{
    if (!constructor)
        return constructor;
    const std::lock_guard<std::mutex> hold(constructorsLock);
    for (int k = 0; k < constructorsUsed; ++k) {
        if (constructors[k].load(std::memory_order_relaxed) == constructor)
            return wrappers[k];
    }
    if (constructorsUsed == wrappedTypes)
        return constructor;
    constructors[constructorsUsed].store(constructor, std::memory_order_release);
    return wrappers[constructorsUsed++];
}

struct Install
{
    Install() { QInternal::registerCallback(QInternal::EventNotifyCallback, acquireOnEvent); }
} install;

} // namespace

void QMetaObject::activate(QObject *sender, const QMetaObject *m, int localSignalIndex, void **argv)
{
    using Fn = void (*)(QObject *, const QMetaObject *, int, void **);
    static const Fn real = realFunction<Fn>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_release(&qtOrdering);
    real(sender, m, localSignalIndex, argv);
    __tsan_release(&qtOrdering);
}

// ::QByteArray: inside QMetaType, QByteArray names its enumerator.
int QMetaType::registerNormalizedType(const ::QByteArray &normalizedTypeName, Destructor destructor,
    Constructor constructor, int size, QMetaType::TypeFlags flags, const QMetaObject *metaObject)
{
    using Fn = int (*)(const ::QByteArray &, Destructor, Constructor, int, QMetaType::TypeFlags,
        const QMetaObject *);
    static const Fn real
        = realFunction<Fn>("_ZN9QMetaType22registerNormalizedTypeERK10QByteArrayP"
                           "FvPvEPFS3_S3_PKvEi6QFlagsINS_8TypeFlagEEPK11QMetaObject");
    return real(normalizedTypeName, destructor, wrapperOf(constructor), size, flags, metaObject);
}

bool QMetaObject::invokeMethod(QObject *obj, const char *member, Qt::ConnectionType type,
    QGenericReturnArgument ret, QGenericArgument val0, QGenericArgument val1, QGenericArgument val2,
    QGenericArgument val3, QGenericArgument val4, QGenericArgument val5, QGenericArgument val6,
    QGenericArgument val7, QGenericArgument val8, QGenericArgument val9)
{
    using Fn = bool (*)(QObject *, const char *, Qt::ConnectionType, QGenericReturnArgument,
        QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
        QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument);
    static const Fn real
        = realFunction<Fn>("_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14"
                           "ConnectionTypeE22QGenericReturnArgument16QGenericArgument"
                           "S7_S7_S7_S7_S7_S7_S7_S7_S7_");
    __tsan_release(&qtOrdering);
    const bool queued = type == Qt::QueuedConnection;
    if (queued)
        __tsan_ignore_thread_begin();
    const bool ok
        = real(obj, member, type, ret, val0, val1, val2, val3, val4, val5, val6, val7, val8, val9);
    if (queued)
        __tsan_ignore_thread_end();
    __tsan_release(&qtOrdering);
    return ok;
}

bool QThread::wait(QDeadlineTimer deadline)
{
    using Fn = bool (*)(QThread *, QDeadlineTimer);
    static const Fn real = realFunction<Fn>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = real(this, deadline);
    __tsan_acquire(&qtOrdering);
    return ended;
}

bool QThread::wait(unsigned long time)
{
    using Fn = bool (*)(QThread *, unsigned long);
    static const Fn real = realFunction<Fn>("_ZN7QThread4waitEm");
    const bool ended = real(this, time);
    __tsan_acquire(&qtOrdering);
    return ended;
}

bool QtConcurrent::ThreadEngineBase::isCanceled()
{
    using Fn = bool (*)(ThreadEngineBase *);
    static const Fn real = realFunction<Fn>("_ZN12QtConcurrent16ThreadEngineBase10isCanceledEv");
    __tsan_acquire(&qtOrdering);
    __tsan_release(&qtOrdering);
    return real(this);
}

void QtConcurrent::ThreadEngineBase::startBlocking()
{
    using Fn = void (*)(ThreadEngineBase *);
    static const Fn real = realFunction<Fn>("_ZN12QtConcurrent16ThreadEngineBase13startBlockingEv");
    real(this);
    __tsan_acquire(&qtOrdering);
}

void QFutureInterfaceBase::reportFinished()
{
    using Fn = void (*)(QFutureInterfaceBase *);
    static const Fn real = realFunction<Fn>("_ZN20QFutureInterfaceBase14reportFinishedEv");
    __tsan_acquire(&qtOrdering);
    __tsan_release(&qtOrdering);
    real(this);
}

bool QFutureInterfaceBase::isCanceled() const
{
    using Fn = bool (*)(const QFutureInterfaceBase *);
    static const Fn real = realFunction<Fn>("_ZNK20QFutureInterfaceBase10isCanceledEv");
    __tsan_acquire(&qtOrdering);
    return real(this);
}

void QFutureInterfaceBase::waitForFinished()
{
    using Fn = void (*)(QFutureInterfaceBase *);
    static const Fn real = realFunction<Fn>("_ZN20QFutureInterfaceBase15waitForFinishedEv");
    real(this);
    __tsan_acquire(&qtOrdering);
}

void QThreadPool::start(QRunnable *runnable, int priority)
{
    using Fn = void (*)(QThreadPool *, QRunnable *, int);
    static const Fn real = realFunction<Fn>("_ZN11QThreadPool5startEP9QRunnablei");
    __tsan_release(&qtOrdering);
    real(this, runnable, priority);
}

bool QThreadPool::tryStart(QRunnable *runnable)
{
    using Fn = bool (*)(QThreadPool *, QRunnable *);
    static const Fn real = realFunction<Fn>("_ZN11QThreadPool8tryStartEP9QRunnable");
    __tsan_release(&qtOrdering);
    return real(this, runnable);
}
