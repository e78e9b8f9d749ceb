// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/VerticalScrollArea.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>

#include <algorithm>

VerticalScrollArea::VerticalScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

int VerticalScrollArea::withBar(int widgetWidth) const
{
    // The bar's width is kept free even while the bar is hidden: the column does not get
    // narrower, and cut, when the window is made low enough to need it.
    return widgetWidth + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
}

QSize VerticalScrollArea::minimumSizeHint() const
{
    QSize least = QScrollArea::minimumSizeHint();
    if (const QWidget *w = widget())
        least.setWidth(std::max(
            least.width(), withBar(w->minimumSizeHint().expandedTo(w->minimumSize()).width())));
    return least;
}

QSize VerticalScrollArea::sizeHint() const
{
    const QWidget *w = widget();
    if (!w)
        return QScrollArea::sizeHint();
    // No wider than needed, so that the room goes to the widgets beside the column; unlike
    // QScrollArea's, not bounded in height: where there is room the whole column shows.
    return QSize(minimumSizeHint().width(), w->sizeHint().height() + 2 * frameWidth());
}

bool VerticalScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        // A change of the widget's layout (a text, a shown or hidden control, another page of
        // a tool box) changes the width this area needs: its own layout is told. Within a
        // scroll area nothing needs to be squeezed below its natural height (which would put
        // scroll bars inside scroll bars): the widget is never made lower than its size hint.
        QWidget *w = widget();
        w->setMinimumHeight(w->layout() ? w->layout()->totalSizeHint().height() : 0);
        updateGeometry();
    }
    return QScrollArea::eventFilter(watched, event);
}
