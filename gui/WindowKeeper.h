// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVector>

class QAbstractButton;
class QScreen;
class QWidget;
class RememberedSettings;

// Opens the program's windows where they help (once setPlacing is on): the main window inside the
// screen's free area, each tool window, the first time it is shown, beside the main window and off
// its image (WindowPlacement). Given remembered settings (interactive runs), it puts every window
// back where the user left it and keeps the registered check boxes' states; record() gives the
// current ones back to the settings. It watches the windows' show and hide events.
class WindowKeeper : public QObject
{
    Q_OBJECT

public:
    // `main` is the main window and the keeper's parent; `image` the widget showing the image.
    WindowKeeper(QWidget *main, QWidget *image);

    // A tool window, remembered under `key`. One that is already visible is placed as soon as
    // the main window has its place.
    void addTool(QWidget *window, const QString &key);
    // Whether the keeper places the windows when they are first shown (interactive runs);
    // off, they open where the program's code put them.
    void setPlacing(bool on) { placing = on; }
    // A check box whose state is remembered under `key`.
    void addCheckBox(QAbstractButton *box, const QString &key);
    // From now on windows are put back where `settings` says (when they are first shown) and
    // the check boxes take its states at once. The settings must outlive the keeper's use.
    void remember(RememberedSettings *settings);
    // The frames of the windows that have been shown and the check boxes' states, into the
    // remembered settings (nothing without them).
    void record();

    // The frame margins a window manager adds, as the keeper assumes them before a window is
    // on the screen and its real frame is known.
    static QMargins assumedFrame();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeMain();
    void placeTool(QWidget *window);
    // The screen's free area where the main window is (the primary screen's without one).
    QRect available() const;
    QRect frameOf(const QWidget *window) const;
    void setFrame(QWidget *window, const QRect &frame);
    void remembered(QWidget *window, const QString &key);

    QWidget *mainWindow;
    QWidget *imageWidget;
    RememberedSettings *memory = nullptr;
    bool placing = false;
    QHash<QWidget *, QString> keys; // the main window's and the tool windows'
    QHash<QWidget *, bool> placed;
    QVector<QPointer<QWidget>> waiting; // shown before the main window had its place
    QVector<QPair<QPointer<QAbstractButton>, QString>> boxes;
};
