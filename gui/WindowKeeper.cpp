// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/WindowKeeper.h"

#include "app/RememberedSettings.h"
#include "gui/WindowPlacement.h"

#include <QAbstractButton>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

// Places windows from an event filter installed on the main window and each tool window. The first
// show of the main window runs placeMain, which then places the tools that were queued in
// `waiting`; a tool shown later goes straight to placeTool. Both hand a frame rectangle to
// setFrame, which fits it to the screen and sets the inside geometry. `placed` marks the windows
// already handled, so a later show leaves them alone, and hide events and record() store geometry
// for marked windows only.
const QString mainKey = QStringLiteral("Main");

} // namespace

WindowKeeper::WindowKeeper(QWidget *main, QWidget *image)
    : QObject(main)
    , mainWindow(main)
    , imageWidget(image)
{
    keys.insert(main, mainKey);
    main->installEventFilter(this);
}

void WindowKeeper::addTool(QWidget *window, const QString &key)
{
    keys.insert(window, key);
    window->installEventFilter(this);
    if (window->isVisible())
        waiting.append(window);
}

void WindowKeeper::addCheckBox(QAbstractButton *box, const QString &key)
{
    boxes.append({ box, key });
    // Before remember() the box is only listed; remember() then goes through the list, so either
    // order of calls works.
    if (memory)
        box->setChecked(memory->flag(key, box->isChecked()));
}

void WindowKeeper::remember(RememberedSettings *settings)
{
    memory = settings;
    for (const auto &b : boxes) {
        if (b.first)
            b.first->setChecked(memory->flag(b.second, b.first->isChecked()));
    }
}

void WindowKeeper::record()
{
    if (!memory)
        return;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        // Only placeMain and placeTool set `placed`, so with placing off no geometry is written.
        if (placed.value(it.key()))
            memory->setWindowGeometry(it.value(), it.key()->geometry());
    }
    for (const auto &b : boxes) {
        if (b.first)
            memory->setFlag(b.second, b.first->isChecked());
    }
}

QMargins WindowKeeper::assumedFrame()
{
    return QMargins(4, 28, 4, 4);
}

bool WindowKeeper::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || !keys.contains(w))
        return false;
    if (event->type() == QEvent::Show && placing && !placed.value(w)) {
        // The show event comes before the window is on the screen: moved now, it appears
        // where it belongs rather than jumping there.
        if (w == mainWindow)
            placeMain();
        else if (placed.value(mainWindow))
            placeTool(w);
        else if (!waiting.contains(w))
            waiting.append(w);
    } else if (event->type() == QEvent::Hide && memory && placed.value(w)) {
        memory->setWindowGeometry(keys.value(w), w->geometry());
    }
    // False lets the window handle the event itself; the filter only watches.
    return false;
}

void WindowKeeper::placeMain()
{
    const QRect screen = available();
    QRect geometry;
    if (memory && memory->windowGeometry(mainKey, &geometry)) {
        // The stored rectangle is the window's inside, and setFrame takes off the margins added
        // here: 400x300 at (100, 100) becomes a 408x332 frame at (96, 72) and, if that fits the
        // screen, comes back unchanged.
        setFrame(mainWindow, geometry + assumedFrame());
    } else {
        // At the screen's top left, so that the tool windows find room right of it.
        QRect frame = frameOf(mainWindow);
        frame.moveTopLeft(screen.topLeft());
        setFrame(mainWindow, frame);
    }
    placed.insert(mainWindow, true);
    const auto early = waiting;
    waiting.clear();
    for (const QPointer<QWidget> &w : early) {
        // The pointer is null if the window was deleted while waiting; the `placed` check keeps a
        // window listed twice from being placed again.
        if (w && !placed.value(w))
            placeTool(w);
    }
}

void WindowKeeper::placeTool(QWidget *window)
{
    QRect geometry;
    if (memory && memory->windowGeometry(keys.value(window), &geometry)) {
        setFrame(window, geometry + assumedFrame());
    } else {
        QVector<QRect> others;
        for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
            if (it.key() != mainWindow && it.key() != window && placed.value(it.key())
                && it.key()->isVisible())
                others.append(frameOf(it.key()));
        }
        // Global coordinates, like the frames; they depend on the main window's position, so tools
        // wait until it is placed.
        const QRect image = QRect(imageWidget->mapToGlobal(QPoint(0, 0)), imageWidget->size());
        const QSize size = window->size().expandedTo(window->sizeHint());
        // Without any minimum this gives 0x0, which the margins turn into 8x32, so besideMain does
        // not get an empty minimum and may shrink the window.
        const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
        setFrame(window,
            WindowPlacement::besideMain(frameOf(mainWindow), image,
                (QRect(QPoint(), size) + assumedFrame()).size(), available(), others,
                (QRect(QPoint(), minimum) + assumedFrame()).size()));
    }
    placed.insert(window, true);
}

QRect WindowKeeper::available() const
{
    QScreen *screen = nullptr;
    // The window handle is null until the widget has a native window.
    if (mainWindow->windowHandle())
        screen = mainWindow->windowHandle()->screen();
    if (!screen)
        screen = QGuiApplication::screenAt(mainWindow->geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1366, 768);
}

QRect WindowKeeper::frameOf(const QWidget *window) const
{
    // Before a window is on the screen its frame is not known: Qt gives its inside for both.
    const QRect frame = window->frameGeometry();
    if (frame != window->geometry())
        return frame;
    return window->geometry() + assumedFrame();
}

void WindowKeeper::setFrame(QWidget *window, const QRect &frame)
{
    const QRect inside = WindowPlacement::within(frame, available()) - assumedFrame();
    // The minimum size wins over the screen: on 1366x768 at most 1358x736 is left inside the
    // margins, and a window with a larger minimum extends past that.
    const QSize size = inside.size().expandedTo(window->minimumSize());
    window->setGeometry(QRect(inside.topLeft(), size));
}
