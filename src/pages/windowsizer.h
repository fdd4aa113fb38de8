#pragma once
// The one owner of a web window's size and place: it restores the window's
// placement from the entry, sizes the window and its browser from the entry's
// page size, and sizes them again whenever the window manager's frame turns
// out to be another than the one the last sizing subtracted (it is known only
// from the window's first expose on, and may be announced a little later),
// and it saves the placement when the window goes. It is the one that waits
// for the window manager's frame, and says when it is there (frameKnown).

#include "pages/core/sizing.h"

#include <QMargins>
#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

class WindowSizer : public QObject
{
    Q_OBJECT

public:
    /// Sizes window, with browser at its top-left corner.
    WindowSizer(QWidget *window, QWidget *browser);

    /// Gives the window the placement stored under section of file.
    void Place(const QString &file, const QString &section);
    /// Stores the window's placement under section of file.
    void Save(const QString &file, const QString &section);
    /// Sizes for a page of width × height pixels, now and at every change of frame.
    void SetPageSize(qint32 width, qint32 height);
    /// No more sizing: the window is going.
    void Stop() { m_stopped = true; }

    /// The frame metrics the last sizing used, and the window manager's frame
    /// margins it subtracted from the outer size to get the client size.
    FrameMetrics Metrics() const { return m_metrics; }
    QMargins Frame() const { return m_frame; }
    /// The browser's and the window's sizes of the last sizing.
    PageSizing Sizing() const { return m_sizing; }

Q_SIGNALS:
    /// The window manager has framed the window: after each showing, once the
    /// frame is there and the window sized to it. Never without a window manager.
    void frameKnown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ApplySize();
    /// Sizes again once the window manager's frame is known (attempt: looks so far).
    void CheckFrame(int attempt);
    void WatchWindow();

    QWidget *m_window;
    QWidget *m_browser;
    QPointer<QWindow> m_watched;
    qint32 m_pageWidth = 0;
    qint32 m_pageHeight = 0;
    bool m_sized = false;
    bool m_stopped = false;
    FrameMetrics m_metrics;
    QMargins m_frame;
    PageSizing m_sizing;
};
