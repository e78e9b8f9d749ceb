// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>

#include <memory>

namespace Ui {
class XafsFileSelect;
}
class QFileDialog;

// A one-row chooser of a spectrum file: an optional "Use" box, the chosen path, "Select" and
// "Clear". It reads nothing itself: whoever receives newFile reads the file.
class XafsFileSelect : public QFrame
{
    Q_OBJECT

public:
    explicit XafsFileSelect(QWidget *parent = nullptr);
    ~XafsFileSelect() override;

    // True once a file was chosen; clearing the field does not reset it.
    bool fileChosen = false;

    bool isUsed() const;
    QString selectedPath() const;
    QFileDialog *fileDialog() const { return dialog; }

Q_SIGNALS:
    void changedUse(bool);
    void newFile(QString fname);
    void cleared();

public Q_SLOTS:
    void load(QString fname);
    void fileSelected(QString fname);
    // The receiver of newFile refused the file and keeps its earlier spectrum: the path and
    // fileChosen go back to what they were before the file was chosen.
    void keepEarlier();
    void clear();
    void setUse(bool f);
    void showUse(bool f);
    void setMaxSelectBW(int w);
    void setMaxClearBW(int w);

private:
    std::unique_ptr<Ui::XafsFileSelect> ui;
    QFileDialog *dialog;
    QString earlierPath;
    bool earlierChosen = false;
};
